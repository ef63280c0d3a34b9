# Shipping: version resources of the modules we ship, the MSVC import
# library, the installed layout with its CMake package, and the release
# archives (CPack). Included at the end of the top-level CMakeLists.txt.

# vz_version_resource(TARGET "description"): gives a shipped program or DLL
# the product's version resource (7.1.1.2, "Orvent", "Zelcor").
function(vz_version_resource target description)
    get_target_property(type ${target} TYPE)
    get_target_property(out ${target} OUTPUT_NAME)
    if(NOT out)
        set(out ${target})
    endif()
    if(type STREQUAL "EXECUTABLE")
        set(VZ_VER_FILETYPE VFT_APP)
        set(VZ_VER_FILENAME ${out}.exe)
    else()
        set(VZ_VER_FILETYPE VFT_DLL)
        get_target_property(suffix ${target} SUFFIX)
        if(NOT suffix)
            set(suffix .dll)
        endif()
        set(VZ_VER_FILENAME ${out}${suffix})
    endif()
    set(VZ_VER_NAME ${out})
    set(VZ_VER_DESCRIPTION "${description}")
    string(REPLACE "." "," VZ_VER_COMMAS ${PROJECT_VERSION})
    set(rc ${CMAKE_BINARY_DIR}/version/${target}.rc)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
endfunction()

# The shipped modules, as far as they exist in this tree.
set(VZ_SHIPPED_TARGETS "")
foreach(t varuzav liborventks zcadmin zcsetup zcdoctor testsvc zcdoc)
    if(TARGET ${t})
        list(APPEND VZ_SHIPPED_TARGETS ${t})
    endif()
endforeach()
# Every shipped module but the library (nt/lib/varuzav.rc) gets the common
# version resource, unless its target says it brings its own
# (VZ_HAS_VERSION_RESOURCE).
set(VZ_DESC_liborventks "Zelcor message library")
set(VZ_DESC_zcadmin "Zelcor administration tool")
set(VZ_DESC_zcsetup "Zelcor demo installer")
set(VZ_DESC_zcdoctor "Zelcor Configuration Doctor")
set(VZ_DESC_testsvc "Zelcor password-test service")
set(VZ_DESC_zcdoc "ZCDoctor Component")
foreach(t ${VZ_SHIPPED_TARGETS})
    if(t STREQUAL "varuzav")
        continue()
    endif()
    get_target_property(has_rc ${t} VZ_HAS_VERSION_RESOURCE)
    if(NOT has_rc)
        vz_version_resource(${t} "${VZ_DESC_${t}}")
    endif()
endforeach()

# ---------------------------------------------------------------------------
# The MSVC import library varuzav.lib, made from the export list with the
# LLVM tools (cdecl, undecorated names: on 32-bit the import binds the
# underscored C symbol to the plain exported name).
find_program(VZ_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(VZ_DLLTOOL_MACHINE i386:x86-64)
    set(VZ_MSVC_TRIPLE x86_64-pc-windows-msvc)
else()
    set(VZ_DLLTOOL_MACHINE i386)
    set(VZ_MSVC_TRIPLE i686-pc-windows-msvc)
endif()
set(VZ_MSVC_IMPLIB ${CMAKE_BINARY_DIR}/lib/varuzav.lib)
if(VZ_LLVM_DLLTOOL)
    add_custom_command(OUTPUT ${VZ_MSVC_IMPLIB}
        COMMAND ${VZ_LLVM_DLLTOOL} -m ${VZ_DLLTOOL_MACHINE} -d ${CMAKE_SOURCE_DIR}/nt/lib/varuzav.def
                -D varuzav.dll -l ${VZ_MSVC_IMPLIB}
        DEPENDS ${CMAKE_SOURCE_DIR}/nt/lib/varuzav.def
        COMMENT "MSVC import library varuzav.lib")
    add_custom_target(varuzav_msvc_implib ALL DEPENDS ${VZ_MSVC_IMPLIB})
else()
    message(WARNING "llvm-dlltool not found: no MSVC import library (install llvm)")
endif()

# ---------------------------------------------------------------------------
# The installed layout: bin/ (DLLs, programs, resdll/), lib/ (import
# libraries, the export list, the CMake package), include/.
include(GNUInstallDirs)
install(TARGETS ${VZ_SHIPPED_TARGETS}
        RUNTIME DESTINATION bin
        LIBRARY DESTINATION bin
        ARCHIVE DESTINATION lib)
install(FILES ${CMAKE_SOURCE_DIR}/include/varuzav.h DESTINATION include)
install(FILES ${CMAKE_SOURCE_DIR}/nt/lib/varuzav.def DESTINATION lib)
if(VZ_LLVM_DLLTOOL)
    install(FILES ${VZ_MSVC_IMPLIB} DESTINATION lib)
endif()
# The language resource libraries, when the build makes them.
# The language libraries of the shipped modules only (the tests' own ones,
# test_*.rsc, stay in the build tree).
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/resdll DESTINATION bin OPTIONAL
        PATTERN "test_*" EXCLUDE)

include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/varuzavConfig.cmake.in
    ${CMAKE_BINARY_DIR}/package/varuzavConfig.cmake
    INSTALL_DESTINATION lib/cmake/varuzav)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/varuzavConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_BINARY_DIR}/package/varuzavConfig.cmake
              ${CMAKE_BINARY_DIR}/package/varuzavConfigVersion.cmake
        DESTINATION lib/cmake/varuzav)

# ---------------------------------------------------------------------------
# Release archives: dist/varuzav-7.1.1.2-win64.zip and -win32.zip.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/RELEASE-NOTES.md DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME varuzav)
set(CPACK_PACKAGE_VENDOR Orvent)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_PACKAGE_FILE_NAME varuzav-${PROJECT_VERSION}-win64)
else()
    set(CPACK_PACKAGE_FILE_NAME varuzav-${PROJECT_VERSION}-win32)
endif()
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_SOURCE_DIR}/dist)
include(CPack)
