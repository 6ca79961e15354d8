# Read by cpack before each generator runs.
# Each Debian package's description starts with its own summary line; the
# project-wide summary would otherwise be put in front of every one.
if(CPACK_GENERATOR STREQUAL "DEB")
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()
