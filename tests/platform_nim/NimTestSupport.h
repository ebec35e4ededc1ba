/*
 * Gives each IM test a temp-dir fixture with the script reset at start and the service shut down
 * at end, plus a locked record of callback strings and the thread each ran on.
 */
#pragma once

// A fresh IM service per test, and a thread-safe record of what callbacks saw.

#include "platform/nim/NimClient.h"
#include "platform/nim/fake/NimScript.h"
#include "support/QxTestEnv.h"

#include <QThread>

#include <mutex>
#include <string>
#include <vector>

class NimTest : public QxTempDirTest
{
protected:
    void SetUp() override
    {
        QxTempDirTest::SetUp();
        nim::NimScript::reset();
    }
    void TearDown() override
    {
        // The service shuts down before the base teardown, while the base fixture is still set up.
        nim::ShutdownService();
        QxTempDirTest::TearDown();
    }
    static bool init()
    {
        nim::SDKConfig config;
        config.database_encrypt_key = "k123456789";
        config.preload_attach = false;
        return nim::Client::Init("k123456789", "", config);
    }
};

// What callbacks saw, in order, with the thread each ran on.
class Seen
{
public:
    void add(const std::string &what)
    {
        // Both vectors grow under one lock, so items()[i] and threads()[i] always belong to the
        // same call.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.push_back(what);
        m_threads.push_back(QThread::currentThreadId());
    }
    std::vector<std::string> items() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_items;
    }
    std::vector<Qt::HANDLE> threads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }
    size_t size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_items.size();
    }

private:
    // Mutable so the const readers can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_items;
    std::vector<Qt::HANDLE> m_threads;
};
