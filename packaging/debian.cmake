# The Debian package, made by `cpack -G DEB` in a release build: the program as `cmake --install`
# installs it, the manual page compressed as Debian's policy asks, and the copyright and the
# changelog (NEWS.md in the Debian changelog's format) in the package's documentation directory.
# Its dependencies come from the binary (dpkg-shlibdeps). Its times are the last commit's
# (source-date.cmake), so that it can be made again, the same to the byte. A cross build's
# package is refused (before-cpack.cmake).
set(classquery_upstream "classquery developers <classquery@example.org>")
set(CLASSQUERY_MAINTAINER "${classquery_upstream}" CACHE STRING
    "The maintainer named in the Debian package")
# A site that rebuilds the package (with its own default catalogue, say) sets a Debian revision,
# so that the package manager takes the rebuild as newer: VERSION-1lab1 follows VERSION, and
# VERSION-1lab2 follows VERSION-1lab1. A package with a revision is no longer native, and its
# changelog is then named changelog.Debian.gz, as Debian's policy asks, and opens with the
# rebuild's own entry, signed by its maintainer, that names the default catalogue as the manual
# page shows it, so that a path that is not UTF-8 leaves the changelog UTF-8 as Debian's policy
# asks; upstream signs the entries of NEWS.md.
set(CLASSQUERY_PACKAGE_REVISION "" CACHE STRING
    "The Debian revision of the package (VERSION-REVISION), for a site's rebuild; empty for none")
if(NOT CLASSQUERY_PACKAGE_REVISION MATCHES "^[A-Za-z0-9.+~]*$")
  message(FATAL_ERROR "CLASSQUERY_PACKAGE_REVISION is \"${CLASSQUERY_PACKAGE_REVISION}\": a Debian "
                      "revision holds only letters, digits and + . ~")
endif()
set(changelog_name changelog)
set(site_entry "")
if(CLASSQUERY_PACKAGE_REVISION)
  set(changelog_name changelog.Debian)
  classquery_shown_path("${CLASSQUERY_DEFAULT_CATALOGUE}" shown_catalogue)
  string(CONCAT site_entry "${PROJECT_VERSION}-${CLASSQUERY_PACKAGE_REVISION}\n"
         "${CLASSQUERY_MAINTAINER}\n"
         "Rebuilt with the default catalogue ${shown_catalogue}.\n")
endif()

find_program(GZIP gzip)
if(NOT GZIP)
  message(STATUS "gzip not found: no Debian package")
  return()
endif()

set(package_dir ${CMAKE_CURRENT_BINARY_DIR}/debian-package)
file(MAKE_DIRECTORY ${package_dir})
# gzip_for_package(NAME SOURCE): SOURCE compressed into ${package_dir}/NAME.gz as lintian wants
# it, the most and without the name and time of the source.
function(gzip_for_package name source)
  add_custom_command(OUTPUT ${package_dir}/${name}.gz
                     COMMAND ${GZIP} -9nc ${source} > ${package_dir}/${name}.gz
                     DEPENDS ${source} VERBATIM)
endfunction()
gzip_for_package(classquery.1 ${CMAKE_CURRENT_BINARY_DIR}/classquery.1)
find_program(BASH bash REQUIRED)
# The rebuild's entry, in a file rewritten only when it changes, so that the changelog is written
# again then, and the path is taken byte for byte.
file(CONFIGURE OUTPUT ${package_dir}/site-entry CONTENT "@site_entry@" @ONLY)
add_custom_command(OUTPUT ${package_dir}/changelog
                   COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian-changelog.sh
                           ${CMAKE_CURRENT_SOURCE_DIR}/NEWS.md ${classquery_upstream}
                           ${package_dir}/site-entry > ${package_dir}/changelog
                   DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/NEWS.md
                           ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian-changelog.sh
                           ${package_dir}/site-entry
                   VERBATIM)
gzip_for_package(${changelog_name} ${package_dir}/changelog)
add_custom_target(debian_package_files ALL
                  DEPENDS ${package_dir}/classquery.1.gz ${package_dir}/${changelog_name}.gz)

# Installed only into the package: a plain `cmake --install` leaves these components out.
install(FILES ${package_dir}/classquery.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/copyright ${package_dir}/${changelog_name}.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/classquery COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME classquery)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CLASSQUERY_PACKAGE_REVISION})
set(CPACK_PACKAGE_CONTACT ${CLASSQUERY_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL program debian)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "look through one semester's course offerings")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "classquery reads a semester's course catalogue, a plain text file with one\n"
    "course a line, keeps the courses of the departments CSCI, EGEN and BIOB,\n"
    "and answers two queries from a menu on the terminal: list every course of\n"
    "a department, and print the courses of a department that carry a given\n"
    "number.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CLASSQUERY_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_CLASSQUERY_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
if(CMAKE_CROSSCOMPILING)
  set(CPACK_CLASSQUERY_CROSSCOMPILING TRUE)
  set(CPACK_CLASSQUERY_CROSS_TARGET ${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/packaging/before-cpack.cmake)
include(CPack)
