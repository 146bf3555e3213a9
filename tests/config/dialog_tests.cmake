#The configuration dialog's tests: headless as a user meets it, the dialog framework
#beneath it, and(where the GTK view is built) the dialog in a real window.
cds_add_test(dialog_test SOURCES dialog_template_test.cpp dialog_input_test.cpp dialog_bus_list_test
                 .cpp dialog_framework_test.cpp)
