// Resource IDs of the program's windows, shared by velcrest.rc, the views and their tests.
// One block per window, numbered from its template. Prefixes: IDD_ window template, IDT_ label,
// IDE_ edit, IDC_ combo box, IDL_ list, IDB_ button, IDX_ check box, IDU_ up-down arrows. Copy
// and OK are IDOK, Cancel and Close IDCANCEL.
#pragma once

#define IDI_VELCREST 1
#define IDR_MAIN_ACCELERATORS 2

// "Marlowind", the main window. The toolbar buttons carry the IDB_ ids of their commands.
#define IDD_MAIN 100
#define IDB_START 101
#define IDB_RESTORE 102
#define IDB_SETTINGS 103
#define IDB_HELP 104
#define IDB_CLOSE 105
#define IDT_ROOT_DIRECTORY 106
#define IDE_ROOT_DIRECTORY 107
#define IDB_ROOT_DIRECTORY 108
#define IDT_SOURCE_DIRECTORIES 109
#define IDL_SOURCE_DIRECTORIES 110
#define IDB_ADD_SOURCE_DIRECTORY 111
#define IDB_REMOVE_SOURCE_DIRECTORY 112
#define IDB_CLEAR_SOURCE_DIRECTORIES 113
#define IDC_TOOLBAR 114
#define IDC_STATUS_BAR 115
// Ctrl+H: the history of backups, which the status bar's last-run pane opens too.
#define IDA_HISTORY 116

// "Copy Source Directories", the copy options dialog.
#define IDD_START 200
#define IDT_TARGET_DRIVE 201
#define IDC_TARGET_DRIVE 202
#define IDT_OPERATION 203
#define IDC_OPERATION 204
#define IDT_EXISTING_FILES 205
#define IDC_PROCESSING 206
#define IDX_CLOSE_TERACOPY 207
#define IDB_PREVIEW 208
#define IDT_START_STATUS 209

// "Settings".
#define IDD_SETTINGS 300
#define IDT_EXECUTABLE 301
#define IDE_EXECUTABLE 302
#define IDB_EXECUTABLE 303
#define IDX_KEEP_VERSIONS 304
#define IDT_KEEP_DAYS 305
#define IDE_KEEP_DAYS 306
#define IDU_KEEP_DAYS 307
#define IDT_KEEP_COUNT 308
#define IDE_KEEP_COUNT 309
#define IDU_KEEP_COUNT 310
#define IDT_EXCLUDE 311
#define IDE_EXCLUDE 312
#define IDT_OWN_COPIER 313

// "Copying...", the job window.
#define IDD_PROCESSING 400
#define IDE_OUTPUT 401

// "Backup History", the history window.
#define IDD_HISTORY 500
#define IDL_RUNS 501

// "Preview", what a job would do.
#define IDD_PREVIEW 600
#define IDL_PREVIEW_FOLDERS 601
#define IDT_PREVIEW_TOTAL 602
#define IDT_PREVIEW_SPACE 603
#define IDE_PREVIEW_NOTICES 604
#define IDB_PREVIEW_CANCEL 605

// "Restore Folders", the restore dialog.
#define IDD_RESTORE 700
#define IDT_RESTORE_FOLDERS 701
#define IDT_RESTORE_DRIVE 702
#define IDC_RESTORE_DRIVE 703
#define IDT_RESTORE_VERSION 704
#define IDC_RESTORE_VERSION 705
#define IDX_REPLACE_NEWER 706
#define IDT_RESTORE_STATUS 707
#define IDB_RESTORE_PREVIEW 708
