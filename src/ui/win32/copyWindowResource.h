// Resource IDs of velcrest-copy.exe's window, shared by its template, its view and their tests;
// numbered apart from velcrest.exe's windows, whose tests link both. IDP_ is the bar, IDC_ the
// tabs of the failed and skipped files; the other prefixes are velcrest.exe's.
#pragma once

#define IDD_COPY 900
#define IDT_COPY_HEADER 901
#define IDP_COPY_PROGRESS 902
#define IDT_COPY_AMOUNTS 903
#define IDT_COPY_CURRENT_FILE 904
#define IDT_COPY_SPEED 905
#define IDT_COPY_STATUS 906
#define IDT_COPY_NOTES 907
#define IDC_COPY_ISSUES 908
#define IDE_COPY_FAILED 909
#define IDE_COPY_SKIPPED 910
#define IDB_COPY_PAUSE 911
// Not IDCANCEL: Esc leaves a running job alone, and the button cancels it.
#define IDB_COPY_CANCEL 912
