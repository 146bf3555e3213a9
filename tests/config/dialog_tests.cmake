# The configuration dialog's tests: headless as a user meets it, the dialog framework
# beneath it, and (where the GTK view is built) the dialog in a real window.
cds_add_test(dialog_test SOURCES dialog_template_test.cpp dialog_resource_test.cpp
             dialog_input_test.cpp dialog_bus_list_test.cpp dialog_framework_test.cpp)
target_compile_definitions(dialog_test PRIVATE
  CDS_DIALOG_RESOURCE_SCRIPT="${CDS_TEST_DRIVE}${PROJECT_SOURCE_DIR}/src/config/dialog_template.rc")

if(TARGET CANDataSourceGtk)
  find_package(PkgConfig QUIET)
  pkg_check_modules(CDS_TEST_GTK3 QUIET IMPORTED_TARGET gtk+-3.0)
  # With the reference host's settings window and the real plug-in it opens.
  cds_add_test(dialog_gtk_test SOURCES dialog_gtk_test.cpp dialog_gtk_display.cpp
               dialog_gtk_host_test.cpp ${PROJECT_SOURCE_DIR}/host/plugin_host/config_gui.cpp
               LIBS PkgConfig::CDS_TEST_GTK3 cds_host)
  add_dependencies(dialog_gtk_test CANDataSourceGtk CANDataSource)
  # The view module is found beside the plug-in, which here is bin/; the screenshot goes
  # to artifacts/. Without a display the test starts its own Xvfb, if there is one.
  target_compile_definitions(dialog_gtk_test PRIVATE
    CDS_TEST_BIN_DIR="${CDS_BIN_DIR}" CDS_TEST_ARTIFACT_DIR="${CMAKE_BINARY_DIR}/artifacts")
  set_property(TEST dialog_gtk_test PROPERTY SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  # Only toolkit frames identify what GTK keeps for the whole process; glib itself has no
  # frame pointers, hence the full unwind.
  set_property(TEST dialog_gtk_test APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/dialog_gtk_lsan.supp:fast_unwind_on_malloc=0")
endif()

if(WIN32)
  # The Win32 view inside a host window; the program carries the dialog resource itself, as
  # the plug-in does.
  cds_add_test(dialog_win32_test SOURCES dialog_win32_test.cpp
               ${PROJECT_SOURCE_DIR}/src/config/dialog_template.rc LIBS gdi32 user32)
  target_compile_definitions(dialog_win32_test PRIVATE
    CDS_TEST_ARTIFACT_DIR="${CDS_TEST_DRIVE}${CMAKE_BINARY_DIR}/artifacts")
endif()
