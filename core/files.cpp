// files.cpp -- OpenDataFile: a data file opened, or the reason it was not.
#include "core/files.h"

platform::File* OpenDataFile(const char* who, const char* name) {
  platform::File* file = platform::FileOpen(name, "rb");
  if (!file) platform::Print("%s: cannot open %s: %s\n", who, name, platform::FileError());
  return file;
}
