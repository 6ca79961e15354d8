# Debian packages through CPack: `cpack -G DEB` in a build directory makes
# one package per install component. `cmake --install` installs every
# component, as before; the files marked EXCLUDE_FROM_ALL (the Debian
# copyright and changelog) go only into the packages.
#
#   development  librobdd-dev   header, static library, CMake package, robdd.pc
#   runtime      librobdd0      the shared library (only when BUILD_SHARED_LIBS)
#   analyser     robdd-ground   the analyser, its reader script, its manual page

set(ROBDD_PACKAGE_MAINTAINER "robdd developers <robdd-devel@example.org>"
    CACHE STRING "Maintainer field of the Debian packages")
set(ROBDD_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the packages")

find_program(ROBDD_GZIP gzip)

# The Debian copyright and changelog of one package, installed into
# share/doc/PACKAGE for COMPONENT. The changelog is compressed as Debian
# wants it; without gzip the packages are not buildable but `cmake --install`
# is unaffected.
function(robdd_debian_docs component package)
  set(dir ${PROJECT_BINARY_DIR}/debian/${package})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${dir}/copyright COPYONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${dir}/changelog.Debian @ONLY)
  set(docdir ${CMAKE_INSTALL_DATADIR}/doc/${package})
  install(FILES ${dir}/copyright DESTINATION ${docdir} COMPONENT ${component} EXCLUDE_FROM_ALL)
  if(ROBDD_GZIP)
    add_custom_command(OUTPUT ${dir}/changelog.Debian.gz
      COMMAND ${ROBDD_GZIP} -9nc ${dir}/changelog.Debian > ${dir}/changelog.Debian.gz
      DEPENDS ${dir}/changelog.Debian)
    add_custom_target(debian_changelog_${component} ALL DEPENDS ${dir}/changelog.Debian.gz)
    install(FILES ${dir}/changelog.Debian.gz DESTINATION ${docdir}
      COMPONENT ${component} EXCLUDE_FROM_ALL)
  endif()
endfunction()

# The changelog's one entry carries the project's version and the date of
# the configure run (SOURCE_DATE_EPOCH, when set, fixes it).
string(TIMESTAMP ROBDD_PACKAGE_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)
set(ROBDD_PACKAGE_VERSION ${PROJECT_VERSION}-${ROBDD_PACKAGE_RELEASE})

set(ROBDD_PACKAGE_COMPONENTS development)
robdd_debian_docs(development librobdd-dev)
if(BUILD_SHARED_LIBS)
  list(APPEND ROBDD_PACKAGE_COMPONENTS runtime)
  robdd_debian_docs(runtime librobdd${PROJECT_VERSION_MAJOR})
endif()
if(ROBDD_BUILD_ANALYSER)
  list(APPEND ROBDD_PACKAGE_COMPONENTS analyser)
  robdd_debian_docs(analyser robdd-ground)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME robdd)
set(CPACK_PACKAGE_VENDOR "robdd developers")
set(CPACK_PACKAGE_CONTACT "${ROBDD_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-options.cmake)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_COMPONENTS_ALL ${ROBDD_PACKAGE_COMPONENTS})

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ROBDD_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME librobdd-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The CMake package finds libgc through pkg-config.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libgc-dev, pkg-config")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
"reduced ordered BDDs for program analysers - development files
A library of reduced ordered binary decision diagrams for program analysers
that use Boolean functions as their abstract domain, such as groundness
analysis of logic programs in the Pos domain. Diagrams are hash-consed, so
equal functions are equal handles, and their nodes are reclaimed by the
Boehm-Demers-Weiser garbage collector.
.
This package holds the C header, the library, its pkg-config file and its
CMake package.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME librobdd${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# A shlibs file for librobdd0 (CPack makes it for every package holding a
# shared library, which only this one does).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The linker cache is refreshed by a dpkg trigger, as Debian asks; the
# maintainer scripts given here only keep CPack from adding ldconfig calls.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers
    ${PROJECT_SOURCE_DIR}/cmake/debian/postinst ${PROJECT_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
"reduced ordered BDDs for program analysers - shared library
A library of reduced ordered binary decision diagrams for program analysers
that use Boolean functions as their abstract domain, such as groundness
analysis of logic programs in the Pos domain.
.
This package holds the shared library.")
if(BUILD_SHARED_LIBS)
  string(APPEND CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
         ", librobdd${PROJECT_VERSION_MAJOR} (= ${ROBDD_PACKAGE_VERSION})")
  set(CPACK_DEBIAN_ANALYSER_PACKAGE_DEPENDS
      "librobdd${PROJECT_VERSION_MAJOR} (= ${ROBDD_PACKAGE_VERSION})")
  # dpkg-shlibdeps runs in each component's staging folder; it finds the
  # shared library in the runtime one, and the dependency above names it.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
      ../runtime${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
endif()

# dpkg-shlibdeps adds the libraries robdd-ground links (BuDDy, libgc, the
# C and C++ run-time libraries); the SWI-Prolog reader is a run-time need.
set(CPACK_DEBIAN_ANALYSER_PACKAGE_NAME robdd-ground)
set(CPACK_DEBIAN_ANALYSER_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_ANALYSER_PACKAGE_SHLIBDEPS ON)
list(APPEND CPACK_DEBIAN_ANALYSER_PACKAGE_DEPENDS swi-prolog-nox)
list(JOIN CPACK_DEBIAN_ANALYSER_PACKAGE_DEPENDS ", " CPACK_DEBIAN_ANALYSER_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_ANALYSER_DESCRIPTION
"groundness analyser for Prolog programs
robdd-ground computes the Pos groundness success pattern of every predicate
of a Prolog program: a Boolean formula over the argument positions that
tells which arguments are ground whenever a call succeeds, and the positions
it always makes ground. It reads the source with SWI-Prolog, follows
imported library modules, and prints text, JSON or the diagram of one
predicate as Graphviz DOT.
.
The analysis runs on the robdd library or, for comparison, on BuDDy.")

include(CPack)
