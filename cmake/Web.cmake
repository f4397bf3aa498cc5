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
