# Read by cpack before it makes the package (CPACK_PROJECT_CONFIG_FILE). A cross build's package
# is refused: CPack would label it with the build machine's architecture, and dpkg-shlibdeps
# finds no libraries of the target to take its dependencies from. Then the package's times are
# set (source-date.cmake).
if(CPACK_CLASSQUERY_CROSSCOMPILING)
  set(for_target "")
  if(CPACK_CLASSQUERY_CROSS_TARGET)
    set(for_target " for ${CPACK_CLASSQUERY_CROSS_TARGET}")
  endif()
  message(FATAL_ERROR "this is a cross build${for_target}: its package would carry this machine's "
                      "architecture and dependencies. Build the package on the target, with its "
                      "own compiler.")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/source-date.cmake)
