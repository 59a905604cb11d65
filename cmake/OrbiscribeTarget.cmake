# Shared settings for every target of the project.
function(orbiscribe_target_defaults target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual)
    target_compile_features(${target} PUBLIC cxx_std_23)
endfunction()

# One GoogleTest program per subsystem, registered with ctest. Screens run offscreen.
function(orbiscribe_add_test_program name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    orbiscribe_target_defaults(${name})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gmock GTest::gtest)
    # Every test program ends what its tests started, through the program's end: window test
    # programs in their own main, the others in the headless one.
    if(NOT orbiscribe_widget_test_main IN_LIST ARG_LIBRARIES)
        target_link_libraries(${name} PRIVATE orbiscribe_test_main)
    endif()
    if(ORBISCRIBE_TSAN)
        target_sources(${name} PRIVATE
            ${PROJECT_SOURCE_DIR}/tests/fixtures/common/OpenCVThreadsFromEnvironment.cpp)
        target_link_libraries(${name} PRIVATE opencv_core)
    endif()
    add_dependencies(orbiscribe_tests ${name})
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORBISCRIBE_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

