#pragma once

// Process exit codes.
namespace ExitCodes {
constexpr int Normal = 0;
constexpr int KitRefused = 2; // the live kit refused its log level or callback
constexpr int Crash = 3;      // written by the crash handler after a dump
} // namespace ExitCodes
