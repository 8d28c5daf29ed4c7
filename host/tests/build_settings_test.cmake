# The checks of the build-time settings, run as a CMake script by ctest:
#   cmake -DSETTINGS=host/build_settings.cmake -DSCRATCH=<dir> -P build_settings_test.cmake
include("${SETTINGS}")

set(failures 0)
# Runs CHECK with ARGS and compares whether it found a problem with EXPECT_PROBLEM.
function(expect EXPECT_PROBLEM CHECK)
  cmake_language(CALL ${CHECK} ${ARGN} problem)
  if(EXPECT_PROBLEM AND NOT problem)
    message(SEND_ERROR "${CHECK}(${ARGN}) found nothing wrong")
  elseif(NOT EXPECT_PROBLEM AND problem)
    message(SEND_ERROR "${CHECK}(${ARGN}) refused a good value: ${problem}")
  endif()
endfunction()

# Website addresses: in a release build https and a host name only.
foreach(good "https://zorvhold.mn" "https://www.zorv-hold.mn")
  expect(NO zorv_check_site_url "${good}" ON)
endforeach()
foreach(bad "http://zorvhold.mn" "https://zorvhold.mn/" "https://zorvhold.mn:8443" "https://user@zorvhold.mn"
            "https://zorvhold.mn/path" "https://zorv\"hold.mn" "https://zorv hold.mn" "https://zorvhold.mn?x"
            "https://-zorvhold.mn" "https://" "zorvhold.mn")
  expect(YES zorv_check_site_url "${bad}" ON)
endforeach()
# A developer build may name plain http and a port.
foreach(good "http://localhost:3262" "http://localhost:4100" "https://zorvhold.mn" "http://dev.zorvhold.mn")
  expect(NO zorv_check_site_url "${good}" OFF)
endforeach()
foreach(bad "http://localhost:3262/" "http://user@localhost:3262" "http://local\"host" "ftp://localhost"
            "http://localhost:32a")
  expect(YES zorv_check_site_url "${bad}" OFF)
endforeach()

# Update keys: a minisign public-key file and nothing else.
set(good_key "untrusted comment: minisign public key 0123456789ABCDEF\nRWQBI0VniavN7+Tz1ezK7R0Hrsh1H2+ptZdgXbOeE0KmIkHs5aqKlSGw\n")
file(WRITE "${SCRATCH}/good.pub" "${good_key}")
expect(NO zorv_check_update_key "${SCRATCH}/good.pub")
file(WRITE "${SCRATCH}/secret.key" "untrusted comment: minisign encrypted secret key\nRWRTY0Iy${good_key}")
file(WRITE "${SCRATCH}/short.pub" "untrusted comment: minisign public key\nRWQBI0VniavN7+Tz1ezK\n")
file(WRITE "${SCRATCH}/quote.pub" "untrusted comment: x\nRWQBI0VniavN7+Tz1ezK7R0Hrsh1H2+ptZdgXbOeE0KmIkHs5aqKlS\"w\n")
file(WRITE "${SCRATCH}/empty.pub" "")
foreach(bad secret.key short.pub quote.pub empty.pub missing.pub)
  expect(YES zorv_check_update_key "${SCRATCH}/${bad}")
endforeach()

foreach(good "0.4.9" "1.0.0-rc.1" "2.3.4+build.5")
  expect(NO zorv_check_version "${good}")
endforeach()
foreach(bad "0.4" "v0.4.9" "0.4.9\";" "01.2.3" "1.2.3-")
  expect(YES zorv_check_version "${bad}")
endforeach()
expect(NO zorv_check_installer_kind "makeself")
expect(NO zorv_check_installer_kind "nsis")
expect(YES zorv_check_installer_kind "make self")
expect(YES zorv_check_installer_kind "nsis\"")

# The runtime's bootstrapper: Microsoft's link in a release build, any web address in a test build.
expect(NO zorv_check_bootstrapper_url "${ZORV_WEBVIEW2_BOOTSTRAPPER_MICROSOFT}" ON)
expect(NO zorv_check_bootstrapper_url "${ZORV_WEBVIEW2_BOOTSTRAPPER_MICROSOFT}" OFF)
expect(NO zorv_check_bootstrapper_url "http://127.0.0.1:4100/bootstrapper.exe" OFF)
foreach(bad "http://127.0.0.1:4100/bootstrapper.exe" "https://go.microsoft.com/fwlink/p/?LinkId=1")
  expect(YES zorv_check_bootstrapper_url "${bad}" ON)
endforeach()
foreach(bad "file:///C:/setup.exe" "https://a b" "https://a\"b" "go.microsoft.com/fwlink")
  expect(YES zorv_check_bootstrapper_url "${bad}" OFF)
endforeach()

# Whatever a value holds, it becomes one well-formed C++ string literal.
zorv_cxx_string("a\"b\\c" literal)
if(NOT literal STREQUAL "a\\\"b\\\\c")
  message(SEND_ERROR "escaped as '${literal}'")
endif()
