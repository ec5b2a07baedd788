// program.h -- the one thing the platform needs of a program: its entry.
//
// The platform calls ProgramEntry on the CPU thread with the machine set up and the
// current directory chosen; its result is the program's exit status.
#pragma once

int ProgramEntry();
