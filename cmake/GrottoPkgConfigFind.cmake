# GrottoPkgConfigFind.cmake -- the body of a find module for a part that pkg-config
# finds: grotto_pkg_config_find(NAME MODULES...) sets NAME_FOUND and makes the target
# NAME::NAME from the modules.
macro(grotto_pkg_config_find _find_name)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(_${_find_name} QUIET IMPORTED_TARGET ${ARGN})
  endif()
  if(_${_find_name}_FOUND AND NOT TARGET ${_find_name}::${_find_name})
    add_library(${_find_name}::${_find_name} ALIAS PkgConfig::_${_find_name})
  endif()
  include(FindPackageHandleStandardArgs)
  find_package_handle_standard_args(${_find_name} REQUIRED_VARS _${_find_name}_FOUND)
endmacro()
