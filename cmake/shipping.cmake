# Shipping: version resources of the modules we ship, the MSVC import
# library, the stripped modules with their debug files, and the installed
# layout with its CMake package, which scripts/package puts in the release
# archives. Included at the end of the top-level CMakeLists.txt.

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

# The shipped modules: the targets named here, the ones a CMakeLists.txt
# adds with
#   set_property(GLOBAL APPEND PROPERTY VZ_SHIPPED_TARGETS <target>)
# and the language resource libraries (varuzav_resdll_*). Each one gets a
# version resource (below), a fixed PE time stamp, its stripped copy and
# debug file, and its install rules; a module goes to bin/ or, when its
# target writes it to a folder below the build's bin/, to the same folder
# below bin/. The programs' descriptions: VZ_DESC_<target> below, or the
# target's VZ_VERSION_DESCRIPTION property.
function(vz_collect_targets dir out)
    get_property(here DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        vz_collect_targets(${sub} more)
        list(APPEND here ${more})
    endforeach()
    set(${out} ${here} PARENT_SCOPE)
endfunction()
get_property(VZ_LISTED_TARGETS GLOBAL PROPERTY VZ_SHIPPED_TARGETS)
set(VZ_SHIPPED_TARGETS "")
foreach(t varuzav liborventks zcadmin zcsetup zcdoctor testsvc zcdoc ${VZ_LISTED_TARGETS})
    if(TARGET ${t})
        list(APPEND VZ_SHIPPED_TARGETS ${t})
    endif()
endforeach()
vz_collect_targets(${CMAKE_SOURCE_DIR} VZ_ALL_TARGETS)
set(VZ_RESOURCE_TARGETS ${VZ_ALL_TARGETS})
list(FILTER VZ_RESOURCE_TARGETS INCLUDE REGEX "^varuzav_resdll_")
list(REMOVE_DUPLICATES VZ_SHIPPED_TARGETS)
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
    get_target_property(desc ${t} VZ_VERSION_DESCRIPTION)
    if(NOT desc)
        set(desc "${VZ_DESC_${t}}")
    endif()
    if(NOT has_rc)
        vz_version_resource(${t} "${desc}")
    endif()
endforeach()
list(APPEND VZ_SHIPPED_TARGETS ${VZ_RESOURCE_TARGETS})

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
# What ships: each module stripped of its debug information, which goes to a
# file beside it (MODULE.debug, named in the module's .gnu_debuglink). The
# build's own bin/ keeps the modules whole for the tests and the debugger;
# the shipped copies are made in ship/ after each link. The linker writes no
# time stamp into the PE header, so the same sources give the same bytes.
if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "no objcopy for the target (the mingw-w64 binutils)")
endif()
set(VZ_SHIP_DIR ${CMAKE_BINARY_DIR}/ship)
# vz_module_file_name(TARGET VAR): the file name the target links to.
function(vz_module_file_name target var)
    get_target_property(type ${target} TYPE)
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
        set(name ${target})
    endif()
    if(type STREQUAL "EXECUTABLE")
        set(kind EXECUTABLE)
    else()
        set(kind SHARED_LIBRARY)
    endif()
    get_target_property(prefix ${target} PREFIX)
    if(prefix STREQUAL "prefix-NOTFOUND")
        set(prefix "${CMAKE_${kind}_PREFIX}")
    endif()
    get_target_property(suffix ${target} SUFFIX)
    if(suffix STREQUAL "suffix-NOTFOUND")
        set(suffix "${CMAKE_${kind}_SUFFIX}")
    endif()
    set(${var} "${prefix}${name}${suffix}" PARENT_SCOPE)
endfunction()
set(VZ_SHIPPED_COPIES "")
foreach(t ${VZ_SHIPPED_TARGETS})
    set(dest bin)
    get_target_property(outdir ${t} RUNTIME_OUTPUT_DIRECTORY)
    if(outdir)
        file(RELATIVE_PATH rel ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${outdir})
        if(rel AND NOT rel MATCHES "^\\.\\.")
            set(dest bin/${rel})
        endif()
    endif()
    vz_module_file_name(${t} file)
    set(copy ${VZ_SHIP_DIR}/${dest}/${file})
    target_link_options(${t} PRIVATE LINKER:--no-insert-timestamp)
    add_custom_command(OUTPUT ${copy}
        COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/split-debug.sh ${CMAKE_OBJCOPY} $<TARGET_FILE:${t}> ${copy}
        DEPENDS ${t} $<TARGET_FILE:${t}> ${CMAKE_SOURCE_DIR}/cmake/split-debug.sh
        COMMENT "Shipped copy of ${file}, its debug information split off"
        VERBATIM)
    list(APPEND VZ_SHIPPED_COPIES ${copy})
    install(PROGRAMS ${copy} DESTINATION ${dest} COMPONENT runtime)
    install(FILES ${copy}.debug DESTINATION ${dest} COMPONENT symbols OPTIONAL)
endforeach()
add_custom_target(vz_shipped_copies ALL DEPENDS ${VZ_SHIPPED_COPIES})

# ---------------------------------------------------------------------------
# The installed layout: bin/ (DLLs, programs, resdll/), lib/ (the import
# libraries a caller links, the export list, the CMake package), include/,
# the user's README, the release notes, the notices and the NSIS example.
# Component runtime is the release archive; component symbols (the debug
# files, installed beside their modules) is the symbols archive.
install(FILES ${CMAKE_SOURCE_DIR}/include/varuzav.h DESTINATION include COMPONENT runtime)
install(FILES $<TARGET_LINKER_FILE:varuzav> ${CMAKE_SOURCE_DIR}/nt/lib/varuzav.def
        DESTINATION lib COMPONENT runtime)
if(VZ_LLVM_DLLTOOL)
    install(FILES ${VZ_MSVC_IMPLIB} DESTINATION lib COMPONENT runtime)
endif()

include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/varuzavConfig.cmake.in
    ${CMAKE_BINARY_DIR}/package/varuzavConfig.cmake
    INSTALL_DESTINATION lib/cmake/varuzav)
# The version file: the usual same-major-version rules, and a project of the
# other pointer size refused with a message that says so.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/version-rules.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
file(READ ${CMAKE_BINARY_DIR}/package/version-rules.cmake VZ_VERSION_RULES)
# (its tail, which an architecture-independent file ends with a return(),
# gives way to the check of the template)
string(FIND "${VZ_VERSION_RULES}" "# if the installed project requested no architecture check" cut)
if(cut LESS 0)
    message(FATAL_ERROR "unexpected layout of CMake's basic package version file")
endif()
string(SUBSTRING "${VZ_VERSION_RULES}" 0 ${cut} VZ_VERSION_RULES)
math(EXPR VZ_POINTER_BITS "${CMAKE_SIZEOF_VOID_P} * 8")
configure_file(${CMAKE_SOURCE_DIR}/cmake/varuzavConfigVersion.cmake.in
    ${CMAKE_BINARY_DIR}/package/varuzavConfigVersion.cmake @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/varuzavConfig.cmake
              ${CMAKE_BINARY_DIR}/package/varuzavConfigVersion.cmake
        DESTINATION lib/cmake/varuzav COMPONENT runtime)

install(FILES ${CMAKE_SOURCE_DIR}/docs/USER-README.md DESTINATION . RENAME README.md COMPONENT runtime)
install(FILES ${CMAKE_SOURCE_DIR}/RELEASE-NOTES.md ${CMAKE_SOURCE_DIR}/NOTICE DESTINATION . COMPONENT runtime)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/nsis DESTINATION examples COMPONENT runtime)
# The run-times linked into every module (GCC's and mingw-w64's with its
# thread library), with the copyright and licence files of the toolchain
# packages they come from.
install(FILES /usr/share/doc/gcc-mingw-w64-base/copyright
        DESTINATION licence RENAME gcc-runtime.txt COMPONENT runtime OPTIONAL)
install(FILES /usr/share/doc/mingw-w64-common/copyright
        DESTINATION licence RENAME mingw-w64-runtime.txt COMPONENT runtime OPTIONAL)
