#pragma once

// For the libFuzzer targets: a run given no corpus folder starts from the
// committed seeds. New finds go to the first folder (one in the build
// tree); the seed folder is only read.

#include <vector>

inline void qxFuzzDefaultCorpus(int *argc, char ***argv, const char *finds, const char *seeds)
{
    for (int i = 1; i < *argc; ++i) {
        if ((*argv)[i][0] != '-')
            return; // folders or files of the caller's own
    }
    static std::vector<char *> args;
    args.assign(*argv, *argv + *argc);
    args.push_back(const_cast<char *>(finds));
    args.push_back(const_cast<char *>(seeds));
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size()) - 1;
    *argv = args.data();
}
