# Checks of the build-time settings, shared by host/CMakeLists.txt and its test. Each check sets
# the variable named by OUT to a message when the value is unfit, and clears it otherwise.

# A website address: scheme and host name only. A release build needs https and no port; a
# developer build may name plain http and a port (the development website on this machine).
function(zorv_check_site_url URL RELEASE OUT)
  set(host "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*")
  if(RELEASE)
    if(NOT URL MATCHES "^https://${host}$")
      set(${OUT} "a release build needs ZORV_SITE_URL as https:// and a host name only (no user, port, path, quote or space), not '${URL}'" PARENT_SCOPE)
      return()
    endif()
  elseif(NOT URL MATCHES "^https?://${host}(:[0-9]+)?$")
    set(${OUT} "ZORV_SITE_URL must be http:// or https:// and a host name, with a port at most, not '${URL}'" PARENT_SCOPE)
    return()
  endif()
  set(${OUT} "" PARENT_SCOPE)
endfunction()

# A minisign public-key file: an untrusted comment line, then the base64 of "Ed", the key id
# and the key (42 bytes, 56 characters).
function(zorv_check_update_key FILE OUT)
  if(NOT EXISTS "${FILE}")
    set(${OUT} "ZORV_UPDATE_PUBKEY_FILE does not exist: ${FILE}" PARENT_SCOPE)
    return()
  endif()
  file(STRINGS "${FILE}" lines LIMIT_COUNT 3)
  list(LENGTH lines count)
  set(comment_line "")
  set(key_line "")
  if(count EQUAL 2)
    list(GET lines 0 comment_line)
    list(GET lines 1 key_line)
  endif()
  string(LENGTH "${key_line}" key_length)
  if(NOT comment_line MATCHES "^untrusted comment: " OR NOT key_line MATCHES "^RW[A-Za-z0-9+/]+$"
     OR NOT key_length EQUAL 56)
    set(${OUT} "ZORV_UPDATE_PUBKEY_FILE is not a minisign public key: ${FILE}" PARENT_SCOPE)
    return()
  endif()
  set(${OUT} "" PARENT_SCOPE)
endfunction()

# A semantic version, as the updater compares it.
function(zorv_check_version VERSION OUT)
  set(number "(0|[1-9][0-9]*)")
  set(identifier "[0-9A-Za-z-]+")
  if(NOT VERSION MATCHES "^${number}\\.${number}\\.${number}(-${identifier}(\\.${identifier})*)?(\\+${identifier}(\\.${identifier})*)?$")
    set(${OUT} "ZORV_VERSION must be a semantic version such as 1.2.3, not '${VERSION}'" PARENT_SCOPE)
    return()
  endif()
  set(${OUT} "" PARENT_SCOPE)
endfunction()

# The installer kind, one plain word such as makeself or nsis.
function(zorv_check_installer_kind KIND OUT)
  if(NOT KIND MATCHES "^[a-z0-9]+$")
    set(${OUT} "ZORV_INSTALLER_KIND must be one lower-case word such as makeself, not '${KIND}'" PARENT_SCOPE)
    return()
  endif()
  set(${OUT} "" PARENT_SCOPE)
endfunction()

# VALUE as the inside of a C++ string literal.
# Microsoft's own link to its WebView2 Runtime bootstrapper: a release build downloads it from
# there and nowhere else; a test build may name any http or https address.
set(ZORV_WEBVIEW2_BOOTSTRAPPER_MICROSOFT "https://go.microsoft.com/fwlink/p/?LinkId=2124703")
function(zorv_check_bootstrapper_url URL RELEASE OUT)
  set(problem "")
  if(RELEASE AND NOT URL STREQUAL ZORV_WEBVIEW2_BOOTSTRAPPER_MICROSOFT)
    set(problem "A release build downloads the WebView2 Runtime from ${ZORV_WEBVIEW2_BOOTSTRAPPER_MICROSOFT} only")
  elseif(NOT URL MATCHES "^https?://[^\"\\ ]+$")
    set(problem "ZORV_WEBVIEW2_BOOTSTRAPPER_URL must be an http or https address: '${URL}'")
  endif()
  set(${OUT} "${problem}" PARENT_SCOPE)
endfunction()

function(zorv_cxx_string VALUE OUT)
  string(REPLACE "\\" "\\\\" escaped "${VALUE}")
  string(REPLACE "\"" "\\\"" escaped "${escaped}")
  string(REPLACE "\n" "\\n" escaped "${escaped}")
  set(${OUT} "${escaped}" PARENT_SCOPE)
endfunction()
