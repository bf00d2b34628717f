#include "sandbox.h"
#include "windriver.h"

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // As the program starts: the common controls it uses, and the shell's apartment.
    const INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES |
                                                             ICC_LISTVIEW_CLASSES |
                                                             ICC_USEREX_CLASSES};
    InitCommonControlsEx(&controls);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // No test may reach the real user's settings or temporary files.
    const velcrest::test::Sandbox sandbox;
    // Nor hold the suite in a modal window that nothing answers.
    const velcrest::test::ModalWatch watch;
    const int status = RUN_ALL_TESTS();
    CoUninitialize();
    return status;
}
