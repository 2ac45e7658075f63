/*
 * Hands the command line to WinMain and returns its exit code.
 */
#include "workstation/program.h"

int main(int argc, char** argv) { return vrk::WinMain(argc, argv); }
