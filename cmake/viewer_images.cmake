# The viewer images that lumarex-pack puts in front of a document, one per architecture:
# this machine's is the lumarex target itself; each other architecture whose Debian cross
# compiler (g++-ARCH-linux-gnu) is installed gets the same viewer from a nested build of
# this source tree that makes nothing but the viewer (LUMAREX_VIEWER_ONLY). Such an image
# lands stripped in viewers/ARCH/lumarex in the build tree and is installed in
# lib/lumarex/viewers/ARCH/, where lumarex-pack looks for it beside itself.
include(ExternalProject)

set(LUMAREX_ARCHITECTURES x86_64 aarch64 riscv64)
set(LUMAREX_VIEWERS_INSTALL_DIR lib/lumarex/viewers)
option(LUMAREX_CROSS_VIEWERS "Build the viewer for every other architecture whose cross compiler is installed" ON)

# This machine's architecture under the names the viewers are filed by.
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" LUMAREX_HOST_ARCH)
if(LUMAREX_HOST_ARCH STREQUAL "amd64")
  set(LUMAREX_HOST_ARCH x86_64)
elseif(LUMAREX_HOST_ARCH STREQUAL "arm64")
  set(LUMAREX_HOST_ARCH aarch64)
endif()

set(LUMAREX_VIEWER_ARCHITECTURES ${LUMAREX_HOST_ARCH})
set(LUMAREX_VIEWER_IMAGE_TARGETS)
set(not_built)
foreach(arch ${LUMAREX_ARCHITECTURES})
  if(arch STREQUAL LUMAREX_HOST_ARCH)
    continue()
  endif()
  string(REPLACE "_" "-" package g++-${arch}-linux-gnu)
  if(NOT LUMAREX_CROSS_VIEWERS OR LUMAREX_FUZZ)
    list(APPEND not_built "${arch} (cross builds are off)")
    continue()
  endif()
  find_program(LUMAREX_CXX_${arch} ${arch}-linux-gnu-g++)
  find_program(LUMAREX_CC_${arch} ${arch}-linux-gnu-gcc)
  if(NOT LUMAREX_CXX_${arch} OR NOT LUMAREX_CC_${arch})
    list(APPEND not_built "${arch} (no ${arch}-linux-gnu-g++: Debian package ${package})")
    continue()
  endif()
  # Sanitizers and fuzzing stay with this machine's build: the image is the one shipped.
  # The nested build's default target is the image; under make it shares the jobs of
  # the enclosing build.
  ExternalProject_Add(lumarex-viewer-${arch}
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    PREFIX ${CMAKE_BINARY_DIR}/cross
    BINARY_DIR ${CMAKE_BINARY_DIR}/cross/${arch}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/linux-gnu-cross.cmake
      -DLUMAREX_CROSS_ARCH=${arch}
      -DLUMAREX_VIEWER_ONLY=ON
      -DLUMAREX_VIEWER_IMAGE_DIR=${CMAKE_BINARY_DIR}/viewers/${arch}
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DLUMAREX_WERROR=${LUMAREX_WERROR}
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${CMAKE_BINARY_DIR}/viewers/${arch}/lumarex
    INSTALL_COMMAND "")
  install(PROGRAMS ${CMAKE_BINARY_DIR}/viewers/${arch}/lumarex
          DESTINATION ${LUMAREX_VIEWERS_INSTALL_DIR}/${arch})
  list(APPEND LUMAREX_VIEWER_ARCHITECTURES ${arch})
  list(APPEND LUMAREX_VIEWER_IMAGE_TARGETS lumarex-viewer-${arch})
endforeach()

list(JOIN LUMAREX_VIEWER_ARCHITECTURES ", " made)
message(STATUS "Viewer images: ${made} (${LUMAREX_HOST_ARCH} is this machine's)")
if(not_built)
  list(JOIN not_built ", " missing)
  message(STATUS "Viewer images not made: ${missing}")
endif()
