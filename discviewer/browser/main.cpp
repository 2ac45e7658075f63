/*
 * Hands the process's arguments to DiscWinMain and returns its exit code.
 */
#include "discviewer/browser/disc_program.h"

int main(int argc, char** argv) { return vrk::disc::DiscWinMain(argc, argv); }
