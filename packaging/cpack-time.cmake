# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE): every
# time in the package (its members, its archives, their files) is
# SOURCE_DATE_EPOCH, so that two runs on one build give the same bytes. A
# time given in cpack's own environment wins.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_FISCAL_SOURCE_DATE_EPOCH}")
endif()
