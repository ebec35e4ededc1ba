#pragma once

// Everything the program does from start to exit; main() only calls this.
int runClient(int argc, char **argv);
