# Checks that DIRORO.dll exports exactly the module access library's twelve
# names, by name, and that Trelvik.exe imports them from it by name.
#   cmake -DOBJDUMP=... -DDLL=... -DEXE=... -DOPERATIONS=... -P check_exports.cmake
#   (OPERATIONS is platform/modules/operations.cmake, the one list of them)
include(${OPERATIONS})
set(expected ${TRELVIK_MODULE_OPERATIONS})
list(SORT expected)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot read ${DLL}")
endif()
# The export table's names, one "\t[ n] name" line each.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(([^\n]+\n)*)" table "${dump}")
string(REGEX MATCHALL "\\] [A-Za-z_0-9@]+\n" rows "${CMAKE_MATCH_1}")
set(exported)
foreach(row ${rows})
  string(REGEX REPLACE "[]\n ]" "" name "${row}")
  list(APPEND exported ${name})
endforeach()
list(SORT exported)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "DIRORO.dll exports\n  ${exported}\nand should export exactly\n  ${expected}")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot read ${EXE}")
endif()
# The imports of one DLL run from its "DLL Name:" line to the next blank line.
string(REGEX MATCH "DLL Name: DIRORO.dll\n[^\n]*\n[^\n]*\n(([^\n]+\n)*)" block "${dump}")
if(block STREQUAL "")
  message(FATAL_ERROR "Trelvik.exe does not import DIRORO.dll")
endif()
foreach(name ${expected})
  # An import by name is listed with its hint and name; one by ordinal is not.
  if(NOT block MATCHES "\t[0-9a-f]+[ \t]+[0-9]+[ \t]+${name}\n")
    message(FATAL_ERROR "Trelvik.exe does not import ${name} by name from DIRORO.dll:\n${block}")
  endif()
endforeach()
