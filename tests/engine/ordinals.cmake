# Checks the binding by ordinal between wirecore.dll and vxsdk.dll, with the
# export and import tables that objdump lists:
#   cmake -DOBJDUMP=... -DWIRECORE=wirecore.dll -DVXSDK=vxsdk.dll -P ordinals.cmake
# wirecore.dll exports the thirteen described functions under their numbers
# (and our own two above them, no other); vxsdk.dll imports from it by number
# only, the described ones among 1 to 7 and 9 to 11.
cmake_minimum_required(VERSION 3.20)

set(described VXEMBPRO_INIT VXEMBPRO_CLOSE VXEMBPRO_SENDCMD VXEMBPRO_SENDDATA VXEMBPRO_SENDCMDDATA
    VXEMBPRO_READDATA VXEMBPRO_LASTERROR VXEMBPRO_READDATA1 VXEMBPRO_READDB VXEMBPRO_INITEX
    SENDBROADCASTDATA VXEMBPRO_READDATA2 VXEMBPRO_READMEMORY VXEMBPRO_NEEDEDSIZE VXEMBPRO_SETPROGRESS)
set(failures "")

function(table file out)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump -p ${file} failed")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Exports: "[Ordinal/Name Pointer] Table" lists "[ n] NAME" with n the ordinal
# less the base.
table(${WIRECORE} text)
string(REGEX MATCH "Ordinal Base ([0-9]+)" ignored "${text}")
set(base ${CMAKE_MATCH_1})
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" names "${text}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z0-9_]+" entries "${names}")
set(exported "")
foreach(entry IN LISTS entries)
  string(REGEX MATCH "\\[ *([0-9]+)\\] ([A-Za-z0-9_]+)" ignored "${entry}")
  math(EXPR ordinal "${CMAKE_MATCH_1} + ${base}")
  list(APPEND exported "${CMAKE_MATCH_2}=${ordinal}")
endforeach()
set(expected "")
set(ordinal 1)
foreach(name IN LISTS described)
  list(APPEND expected "${name}=${ordinal}")
  math(EXPR ordinal "${ordinal} + 1")
endforeach()
list(SORT exported)
list(SORT expected)
if(NOT exported STREQUAL expected)
  string(APPEND failures "wirecore.dll exports ${exported}\n  instead of ${expected}\n")
endif()

# Imports: the block under "DLL Name: wirecore.dll" lists one line per
# function: "<none>" and the ordinal (in hex) where it is imported by number,
# else a hint and the name.
table(${VXSDK} text)
string(REGEX MATCH "DLL Name: wirecore.dll\n[^\n]*\n(\t[^\n]+\n)+" block "${text}")
if(block STREQUAL "")
  string(APPEND failures "vxsdk.dll imports nothing from wirecore.dll\n")
endif()
string(REGEX MATCHALL "\t[0-9a-f]+\t +[0-9a-f]+ +[^\n]*" lines "${block}")
set(ordinals "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "\t[0-9a-f]+\t +([0-9a-f]+) +(.*)" ignored "${line}")
  if(NOT CMAKE_MATCH_2 STREQUAL "<none>")
    string(APPEND failures "vxsdk.dll imports ${CMAKE_MATCH_2} from wirecore.dll by name\n")
    continue()
  endif()
  math(EXPR ordinal "0x${CMAKE_MATCH_1}")
  list(APPEND ordinals ${ordinal})
endforeach()
foreach(ordinal IN LISTS ordinals)
  if(ordinal EQUAL 8 OR ordinal EQUAL 12 OR ordinal EQUAL 13 OR ordinal LESS 1 OR ordinal GREATER 15)
    string(APPEND failures "vxsdk.dll imports ordinal ${ordinal} of wirecore.dll\n")
  endif()
endforeach()
foreach(ordinal RANGE 1 7)
  if(NOT ordinal IN_LIST ordinals)
    string(APPEND failures "vxsdk.dll does not import ordinal ${ordinal} of wirecore.dll\n")
  endif()
endforeach()
foreach(ordinal RANGE 9 11)
  if(NOT ordinal IN_LIST ordinals)
    string(APPEND failures "vxsdk.dll does not import ordinal ${ordinal} of wirecore.dll\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "wirecore.dll exports ${exported}; vxsdk.dll imports ordinals ${ordinals}")
