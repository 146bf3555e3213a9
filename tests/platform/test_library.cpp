// A loadable library for the dynamic-library tests. Each built copy reports its own
// variant number, which tells the test which copy the search found.
extern "C" __attribute__((visibility("default"))) int cdsTestLibraryVariant() {
    return CDS_TEST_LIBRARY_VARIANT;
}
