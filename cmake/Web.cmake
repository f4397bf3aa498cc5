# The libraries for the WebAssembly build (emscripten): SDL2, Bullet and Recast/Detour built
# for wasm by scripts/web-deps under KM_WEB_DEPS, and the header-only libraries (GLM,
# nlohmann-json, stb) from the host's Debian packages through a folder of links, so that the
# host's own system headers never reach the wasm compiler. The targets carry the same names as
# in the native build, so no module's CMakeLists knows which build it is in.
set(KM_WEB_DEPS "" CACHE PATH "Folder of the wasm builds of SDL2, Bullet and Recast")
set(KM_WEB_HOST_INCLUDE "" CACHE PATH "Folder of links to the host's glm, nlohmann and stb headers")
if(NOT KM_WEB_DEPS OR NOT KM_WEB_HOST_INCLUDE)
  message(FATAL_ERROR "the web build needs KM_WEB_DEPS and KM_WEB_HOST_INCLUDE (scripts/build-web sets them)")
endif()

function(km_web_target name)
  cmake_parse_arguments(W "" "" "INCLUDES;LIBS;OPTIONS" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${W_INCLUDES}"
    INTERFACE_LINK_LIBRARIES "${W_LIBS}"
    INTERFACE_COMPILE_OPTIONS "${W_OPTIONS}")
endfunction()

set(dl ${KM_WEB_DEPS}/lib)
km_web_target(glm::glm INCLUDES ${KM_WEB_HOST_INCLUDE})
km_web_target(nlohmann_json::nlohmann_json INCLUDES ${KM_WEB_HOST_INCLUDE})
km_web_target(PkgConfig::SDL2 INCLUDES ${KM_WEB_DEPS}/include/SDL2 LIBS ${dl}/libSDL2.a)
km_web_target(PkgConfig::EPOXY)
km_web_target(PkgConfig::BULLET INCLUDES ${KM_WEB_DEPS}/include/bullet
  LIBS "${dl}/libBulletDynamics.a;${dl}/libBulletCollision.a;${dl}/libLinearMath.a")
foreach(lib Recast Detour DetourCrowd)
  km_web_target(Recast::${lib} INCLUDES ${KM_WEB_DEPS}/include/recastnavigation LIBS ${dl}/lib${lib}.a)
endforeach()

# Debian's stb comes with its implementations compiled into libstb; here they are compiled
# from the same headers.
add_library(km_web_stb STATIC ${PROJECT_SOURCE_DIR}/web/stb.c)
target_include_directories(km_web_stb SYSTEM PUBLIC ${KM_WEB_HOST_INCLUDE}/stb)
target_compile_options(km_web_stb PRIVATE -w)
km_web_target(PkgConfig::STB LIBS km_web_stb)

# km_web_page(TARGET ASSETS_DIR): links TARGET as the page build-web/index.html (with index.js,
# index.wasm and index.data, the packed asset folder mounted at /assets), on WebGL 2, with the
# browser's IndexedDB for the data folder and web/shell.html as the page around the canvas.
function(km_web_page target assets)
  # Font assets name a system font file: the same files are packed at the same paths.
  set(fonts "")
  foreach(font /usr/share/fonts/truetype/comfortaa/Comfortaa-Bold.ttf
               /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf)
    if(EXISTS ${font})
      list(APPEND fonts "SHELL:--preload-file ${font}@${font}")
    endif()
  endforeach()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME index SUFFIX .html
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/page)
  target_link_options(${target} PRIVATE
    -fexceptions
    -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
    -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864
    -sENVIRONMENT=web -sEXIT_RUNTIME=0 -sFORCE_FILESYSTEM=1 -lidbfs.js
    # SDL's audio and event code calls these from its inline JavaScript.
    -sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${PROJECT_SOURCE_DIR}/web/library_funcs.json
    -sEXPORTED_RUNTIME_METHODS=addRunDependency,removeRunDependency,ccall
    -sMINIFY_HTML=0
    "SHELL:--shell-file ${PROJECT_SOURCE_DIR}/web/shell.html"
    "SHELL:--preload-file ${assets}@/assets" ${fonts})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/web/shell.html)
endfunction()
