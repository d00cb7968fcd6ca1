# Refuses, at configure time, build settings that the shell would only reject at run time.

# The identifier names directories, the single-instance bus name and its object path: three
# dot-separated labels of letters, digits and "-", each beginning with a letter and not ending
# with "-", 13 characters in all.
set(_label "[A-Za-z]([A-Za-z0-9-]*[A-Za-z0-9])?")
string(LENGTH "${PELMORA_IDENTIFIER}" _length)
if(NOT "${PELMORA_IDENTIFIER}" MATCHES "^${_label}\\.${_label}\\.${_label}$" OR NOT _length EQUAL 13)
  message(FATAL_ERROR
    "PELMORA_IDENTIFIER \"${PELMORA_IDENTIFIER}\" is not a valid identifier: it needs three "
    "dot-separated labels of letters, digits and \"-\" (each beginning with a letter and not "
    "ending with \"-\"), 13 characters in all, such as \"io.pelmora.sh\".")
endif()

string(REPEAT "[0-9a-f]" 32 _hex32)
if(NOT "${PELMORA_FINGERPRINT}" MATCHES "^${_hex32}$")
  message(FATAL_ERROR
    "PELMORA_FINGERPRINT \"${PELMORA_FINGERPRINT}\" is not a valid fingerprint: it needs "
    "exactly 32 lower-case hexadecimal digits (0-9, a-f).")
endif()

# The crash-report address, as the crash client reads it: empty, or
# https://<32 lower-case hex digits>@<host>[:<port 1-65535>]/<project number>.
if(NOT "${PELMORA_CRASH_DSN}" STREQUAL "")
  set(_dsn_ok FALSE)
  if("${PELMORA_CRASH_DSN}" MATCHES "^https://${_hex32}@[A-Za-z0-9][A-Za-z0-9.-]*(:([0-9]+))?/[0-9]+$")
    set(_dsn_ok TRUE)
    if(CMAKE_MATCH_1 AND (CMAKE_MATCH_2 LESS 1 OR CMAKE_MATCH_2 GREATER 65535))
      set(_dsn_ok FALSE)
    endif()
  endif()
  if(NOT _dsn_ok)
    message(FATAL_ERROR
      "PELMORA_CRASH_DSN \"${PELMORA_CRASH_DSN}\" is not a valid crash-report address: it must "
      "be empty (no crash reports) or https://<public key>@<host>[:<port>]/<project number>, "
      "with a public key of 32 lower-case hexadecimal digits, a host of letters, digits, \".\" "
      "and \"-\" that begins with a letter or digit, a port from 1 to 65535 and a project "
      "number of digits.")
  endif()
endif()
