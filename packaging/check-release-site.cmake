# Checks a website address as a release build does, before a release builds anything:
#   cmake -DURL=https://zorvhold.mn -P packaging/check-release-site.cmake
# A refused address fails with the reason on the first line of the error output.
include(${CMAKE_CURRENT_LIST_DIR}/../host/build_settings.cmake)
zorv_check_site_url("${URL}" ON problem)
if(problem)
  message(NOTICE "${problem}")
  message(FATAL_ERROR "refused")
endif()
