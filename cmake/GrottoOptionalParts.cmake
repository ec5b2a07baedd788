# GrottoOptionalParts.cmake -- the parts the build can do without: each is looked for,
# and its absence says what it turns off and which Debian packages bring it.
#
# grotto_optional_part(NAME PACKAGES WHAT [COMPONENTS ...]) runs find_package(NAME), so
# that -DCMAKE_DISABLE_FIND_PACKAGE_NAME=ON leaves it out as a missing one would be; a
# part with COMPONENTS is there only with each NAME_<component>_FOUND. NAME_FOUND tells
# the rest of the build. (A macro: what find_package sets stays in the caller's scope.)
macro(grotto_optional_part _part_name _part_packages _part_what)
  cmake_parse_arguments(_part "" "" "COMPONENTS" ${ARGN})
  find_package(${_part_name} QUIET)
  foreach(_part_component IN LISTS _part_COMPONENTS)
    if(NOT ${_part_name}_${_part_component}_FOUND)
      set(${_part_name}_FOUND FALSE)
    endif()
  endforeach()
  if(${_part_name}_FOUND)
    message(STATUS "grotto: with ${_part_name}")
  else()
    message(STATUS "grotto: without ${_part_name} (Debian: ${_part_packages}), left out: ${_part_what}")
  endif()
endmacro()
