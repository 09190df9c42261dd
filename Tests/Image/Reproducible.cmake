# SPDX-License-Identifier: MIT
# Builds the image and its firmware file in two fresh trees at paths of different lengths and
# compares the bytes: both must depend on nothing but their sources and commit.
foreach(Required SOURCE_DIR WORK_DIR)
  if(NOT DEFINED ${Required})
    message(FATAL_ERROR "Reproducible.cmake needs -D${Required}=...")
  endif()
endforeach()

# The second tree sits deeper, so a build path that leaks into the image changes its bytes.
set(Trees ${WORK_DIR}/ReproducibleA ${WORK_DIR}/ReproducibleSecondTree/B)
set(Scratch ${WORK_DIR}/ReproducibleA ${WORK_DIR}/ReproducibleSecondTree)
file(REMOVE_RECURSE ${Scratch})

set(Images)
foreach(Tree IN LISTS Trees)
  execute_process(
    COMMAND ${CMAKE_COMMAND} --preset uefi -B ${Tree}
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE Result OUTPUT_VARIABLE Output ERROR_VARIABLE Output)
  if(NOT Result EQUAL 0)
    message(FATAL_ERROR "configuring ${Tree} failed:\n${Output}")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} --build ${Tree} --target JorvNmiButtonDxe JorvNmiButtonDxeFfs
    RESULT_VARIABLE Result OUTPUT_VARIABLE Output ERROR_VARIABLE Output)
  if(NOT Result EQUAL 0)
    message(FATAL_ERROR "building ${Tree} failed:\n${Output}")
  endif()
  list(APPEND Images ${Tree}/JorvNmiButtonDxe.efi)
endforeach()
foreach(Tree IN LISTS Trees)
  file(SHA256 ${Tree}/JorvNmiButtonDxe.ffs Hash)
  list(APPEND FileHashes ${Hash})
endforeach()
list(REMOVE_DUPLICATES FileHashes)
list(LENGTH FileHashes Distinct)
if(NOT Distinct EQUAL 1)
  message(FATAL_ERROR "two clean builds give different firmware files (kept for comparison)")
endif()

list(GET Images 0 First)
list(GET Images 1 Second)
file(SIZE ${First} FirstSize)
file(SIZE ${Second} SecondSize)
file(SHA256 ${First} FirstHash)
file(SHA256 ${Second} SecondHash)
message(STATUS "first build:  ${FirstSize} bytes, sha256 ${FirstHash}")
message(STATUS "second build: ${SecondSize} bytes, sha256 ${SecondHash}")
if(FirstSize EQUAL 0)
  message(FATAL_ERROR "the image is empty")
endif()
if(NOT FirstHash STREQUAL SecondHash)
  message(FATAL_ERROR "two clean builds differ: ${First} and ${Second} (kept for comparison)")
endif()
file(REMOVE_RECURSE ${Scratch})
