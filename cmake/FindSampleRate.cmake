# FindSampleRate.cmake -- libsamplerate, which brings grotto-mkmusic's WAV instruments to
# their notes' rates, through pkg-config: SampleRate_FOUND and the target
# SampleRate::SampleRate.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(SAMPLERATE QUIET IMPORTED_TARGET samplerate)
endif()
if(SAMPLERATE_FOUND AND NOT TARGET SampleRate::SampleRate)
  add_library(SampleRate::SampleRate ALIAS PkgConfig::SAMPLERATE)
endif()
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(SampleRate REQUIRED_VARS SAMPLERATE_FOUND)
