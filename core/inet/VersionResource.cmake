# pellorin_version_resource(<target> [FILE_DESCRIPTION text] [PRODUCT_NAME text]
#                           [INTERNAL_NAME text] [ORIGINAL_FILENAME text] [COMMENTS text])
#
# Gives the program file of <target> its version data (the ".pellorin_version"
# section that TmsVersionInfo reads): the suite's one version number
# PELLORIN_VERSION as file version (four parts) and product version (major and
# minor), the maker's name and notices, and the per-program texts given here.
# Missing texts default to the product name "Kestrova FTP Server", the target
# name as internal name and the target's file name as original file name.

# A text as the contents of a C string literal.
function(pellorin_c_literal out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(pellorin_version_resource target)
  cmake_parse_arguments(VR "" "FILE_DESCRIPTION;PRODUCT_NAME;INTERNAL_NAME;ORIGINAL_FILENAME;COMMENTS" "" ${ARGN})
  string(REPLACE "." ";" parts "${PELLORIN_VERSION}")
  list(APPEND parts 0 0 0 0)
  list(SUBLIST parts 0 4 fileParts)
  list(SUBLIST parts 0 2 productParts)
  list(JOIN fileParts "." fileVersion)
  list(JOIN productParts "." productVersion)

  get_target_property(outputName ${target} OUTPUT_NAME)
  if(NOT outputName)
    set(outputName ${target})
  endif()
  get_target_property(targetType ${target} TYPE)
  if(targetType STREQUAL "SHARED_LIBRARY" OR targetType STREQUAL "MODULE_LIBRARY")
    set(outputName "${CMAKE_SHARED_LIBRARY_PREFIX}${outputName}${CMAKE_SHARED_LIBRARY_SUFFIX}")
  endif()

  set(defaults
    PRODUCT_NAME "Kestrova FTP Server"
    FILE_DESCRIPTION "Kestrova FTP Server"
    INTERNAL_NAME "${target}"
    ORIGINAL_FILENAME "${outputName}"
    COMMENTS "")
  while(defaults)
    list(POP_FRONT defaults key value)
    if(NOT DEFINED VR_${key})
      set(VR_${key} "${value}")
    endif()
  endwhile()
  set(VR_COMPANY_NAME "Kestrova")
  set(VR_LEGAL_COPYRIGHT "Copyright (C) Kestrova")
  set(VR_LEGAL_TRADEMARKS "")
  set(VR_FILE_VERSION "${fileVersion}")
  set(VR_PRODUCT_VERSION "${productVersion}")
  # US English, code page 1252: the texts are single-byte.
  set(VR_TRANSLATION "040904E4")
  set(VR_TARGET ${target})
  foreach(key COMPANY_NAME FILE_DESCRIPTION INTERNAL_NAME LEGAL_COPYRIGHT ORIGINAL_FILENAME PRODUCT_NAME COMMENTS)
    pellorin_c_literal(VR_${key} "${VR_${key}}")
  endforeach()

  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.cpp)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/VersionResource.cpp.in ${generated} @ONLY)
  target_sources(${target} PRIVATE ${generated})
endfunction()
