# The viewer images that lumarex-pack puts in front of a document, one per architecture.
# Each is the release image, whatever this build's type (a sanitizer build's viewer, say,
# is dynamic and slow): a nested build of this source tree that makes nothing but the
# viewer (LUMAREX_VIEWER_ONLY), optimised, static, stripped, and free of this machine's
# paths, so that two builds, wherever they lie, pack one document into the same bytes.
# This machine's image is built with this build's compilers; each other architecture's
# wherever its Debian cross compiler (g++-ARCH-linux-gnu) is installed. An image lands
# in viewers/ARCH/lumarex in the build tree, where lumarex-pack looks for it beside
# itself; this machine's is installed as bin/lumarex, the others in
# lib/lumarex/viewers/ARCH/.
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

# The nested build of one image; the compiler's settings come after the common ones.
# Under make it shares the jobs of the enclosing build.
function(lumarex_viewer_image arch)
  ExternalProject_Add(lumarex-viewer-${arch}
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    PREFIX ${CMAKE_BINARY_DIR}/viewer-images
    BINARY_DIR ${CMAKE_BINARY_DIR}/viewer-images/${arch}
    CMAKE_ARGS
      -DLUMAREX_VIEWER_ONLY=ON
      -DLUMAREX_VIEWER_IMAGE_DIR=${CMAKE_BINARY_DIR}/viewers/${arch}
      -DLUMAREX_WERROR=${LUMAREX_WERROR}
      ${ARGN}
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${CMAKE_BINARY_DIR}/viewers/${arch}/lumarex
    INSTALL_COMMAND "")
endfunction()

lumarex_viewer_image(${LUMAREX_HOST_ARCH}
  -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER} -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER})
set(LUMAREX_HOST_VIEWER_IMAGE ${CMAKE_BINARY_DIR}/viewers/${LUMAREX_HOST_ARCH}/lumarex)
install(PROGRAMS ${LUMAREX_HOST_VIEWER_IMAGE} DESTINATION ${CMAKE_INSTALL_BINDIR})

set(LUMAREX_VIEWER_ARCHITECTURES ${LUMAREX_HOST_ARCH})
set(LUMAREX_VIEWER_IMAGE_TARGETS lumarex-viewer-${LUMAREX_HOST_ARCH})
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
  lumarex_viewer_image(${arch}
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/linux-gnu-cross.cmake
    -DLUMAREX_CROSS_ARCH=${arch})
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
