# The web page: the viewer compiled to WebAssembly with emscripten, with its script, style
# and font, in one HTML file that lumarex-pack fills with a container (--arch web).
#
# The enclosing build makes the page with a nested build of this source tree under
# emscripten's toolchain (LUMAREX_PAGE_ONLY), as it makes the other architectures'
# viewers; the page lands in viewers/web/lumarex.html in the build tree and is installed
# in lib/lumarex/viewers/web/, where lumarex-pack looks for it. Without emscripten, node
# or the font the page is not made, and configuring says so.
set(LUMAREX_PAGE_FONT_NAME ter-u16n_ibm437.pcf.gz)
set(LUMAREX_PAGE_FONT_PACKAGE xfonts-terminus-dos)

if(LUMAREX_PAGE_ONLY)
  # The nested build: the program's libraries as the page links them. The terminal room's
  # backend, console calls, signals and keyboard repeat stay out; the page's own
  # (platform/web/) take their place beside the emulated mouse driver.
  add_compile_options(-fexceptions)
  add_link_options(-fexceptions)
  lumarex_library(lumarex_system platform/system lumarex_base)
  lumarex_library(lumarex_screen platform/screen lumarex_base)
  add_library(lumarex_page_backend STATIC
    ${CMAKE_SOURCE_DIR}/platform/terminal/mouse_driver.cpp
    ${CMAKE_SOURCE_DIR}/platform/web/page_console.cpp
    ${CMAKE_SOURCE_DIR}/platform/web/page_keyboard.cpp)
  target_include_directories(lumarex_page_backend PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(lumarex_page_backend PUBLIC lumarex_screen lumarex_system lumarex_base)
  lumarex_library(lumarex_document document lumarex_system)
  lumarex_library(lumarex_container container lumarex_system)
  lumarex_library(lumarex_viewer viewer lumarex_document lumarex_page_backend)
  lumarex_library(lumarex_startup startup lumarex_container lumarex_viewer lumarex_document lumarex_page_backend)
  target_compile_definitions(lumarex_startup PRIVATE LUMAREX_VERSION="${PROJECT_VERSION}")

  add_executable(lumarex-page ${CMAKE_SOURCE_DIR}/startup/web/page_main.cpp)
  target_link_libraries(lumarex-page PRIVATE lumarex_startup)
  set(exported _main _lumarex_begin _lumarex_key _lumarex_pointer _lumarex_tick _lumarex_button_held
      _lumarex_screen _lumarex_take_pause _lumarex_paused_screen _lumarex_unicode _lumarex_ynow)
  list(JOIN exported "," exported)
  # One script with the program inlined: a page opened from file:// may load nothing else.
  target_link_options(lumarex-page PRIVATE -sSINGLE_FILE=1 -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1
    -sEXPORTED_FUNCTIONS=${exported} -sEXPORTED_RUNTIME_METHODS=FS,ENV)
  set_target_properties(lumarex-page PROPERTIES SUFFIX .js)

  set(web ${CMAKE_SOURCE_DIR}/platform/web)
  set(page ${LUMAREX_PAGE_IMAGE_DIR}/lumarex.html)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${LUMAREX_PAGE_IMAGE_DIR}
    COMMAND ${LUMAREX_NODE} ${web}/make_page.js --template ${web}/page.html --style ${web}/page.css
            --script ${web}/page.js --program $<TARGET_FILE:lumarex-page> --font ${LUMAREX_PAGE_FONT}
            --licence ${LUMAREX_PAGE_FONT_LICENCE} --version ${PROJECT_VERSION} --out ${page}
    DEPENDS lumarex-page ${web}/make_page.js ${web}/page.html ${web}/page.css ${web}/page.js
    VERBATIM)
  add_custom_target(lumarex-page-image ALL DEPENDS ${page})
  return()
endif()

option(LUMAREX_WEB_PAGE "Build the web page (needs emscripten, node and the Terminus IBM437 font)" ON)
set(LUMAREX_PAGE_IMAGE_DIR ${CMAKE_BINARY_DIR}/viewers/web)
set(LUMAREX_PAGE ${LUMAREX_PAGE_IMAGE_DIR}/lumarex.html)
set(LUMAREX_PAGE_TARGET)
set(page_missing)
find_program(LUMAREX_EMCXX em++)
find_program(LUMAREX_NODE node)
find_file(LUMAREX_PAGE_FONT ${LUMAREX_PAGE_FONT_NAME} PATHS /usr/share/fonts/X11/misc NO_DEFAULT_PATH)
find_file(LUMAREX_PAGE_FONT_LICENCE copyright PATHS /usr/share/doc/${LUMAREX_PAGE_FONT_PACKAGE} NO_DEFAULT_PATH)
find_file(LUMAREX_EMSCRIPTEN_TOOLCHAIN Emscripten.cmake
  PATHS /usr/share/emscripten/cmake/Modules/Platform /usr/lib/emscripten/cmake/Modules/Platform NO_DEFAULT_PATH)
if(NOT LUMAREX_WEB_PAGE OR LUMAREX_FUZZ)
  list(APPEND page_missing "the web page is off")
endif()
if(NOT LUMAREX_EMCXX OR NOT LUMAREX_EMSCRIPTEN_TOOLCHAIN)
  list(APPEND page_missing "no em++ (Debian package emscripten)")
endif()
if(NOT LUMAREX_NODE)
  list(APPEND page_missing "no node (Debian package nodejs)")
endif()
if(NOT LUMAREX_PAGE_FONT OR NOT LUMAREX_PAGE_FONT_LICENCE)
  list(APPEND page_missing "no ${LUMAREX_PAGE_FONT_NAME} (Debian package ${LUMAREX_PAGE_FONT_PACKAGE})")
endif()

if(page_missing)
  list(JOIN page_missing ", " missing)
  message(STATUS "Web page not made: ${missing}")
else()
  # emscripten's own scripts need acorn, which Debian keeps in its node module folder;
  # a node from elsewhere does not look there by itself.
  set(page_env)
  if(EXISTS /usr/share/nodejs)
    set(page_env NODE_PATH=/usr/share/nodejs)
  endif()
  ExternalProject_Add(lumarex-page
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    PREFIX ${CMAKE_BINARY_DIR}/web
    BINARY_DIR ${CMAKE_BINARY_DIR}/web/page
    CMAKE_COMMAND ${CMAKE_COMMAND} -E env ${page_env} ${CMAKE_COMMAND}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${LUMAREX_EMSCRIPTEN_TOOLCHAIN}
      -DLUMAREX_PAGE_ONLY=ON
      -DLUMAREX_PAGE_IMAGE_DIR=${LUMAREX_PAGE_IMAGE_DIR}
      -DLUMAREX_NODE=${LUMAREX_NODE}
      -DLUMAREX_PAGE_FONT=${LUMAREX_PAGE_FONT}
      -DLUMAREX_PAGE_FONT_LICENCE=${LUMAREX_PAGE_FONT_LICENCE}
      -DCMAKE_BUILD_TYPE=MinSizeRel
      -DLUMAREX_WERROR=${LUMAREX_WERROR}
    BUILD_COMMAND ${CMAKE_COMMAND} -E env ${page_env} ${CMAKE_COMMAND} --build <BINARY_DIR>
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${LUMAREX_PAGE}
    INSTALL_COMMAND "")
  install(FILES ${LUMAREX_PAGE} DESTINATION ${LUMAREX_VIEWERS_INSTALL_DIR}/web)
  set(LUMAREX_PAGE_TARGET lumarex-page)
  list(APPEND LUMAREX_VIEWER_IMAGE_TARGETS lumarex-page)
  message(STATUS "Web page: ${LUMAREX_PAGE}")
endif()
