// A stand-in for the modal dialog box and its controls, so that the settings dialog's
// lists can be filled, read and chosen from without a display. It keeps the Win32
// semantics the dialog relies on: drop-down lists with item data, CB_GETCURSEL at -1
// with nothing selected, radio buttons, enabled flags, and notices that are posted and
// handled only after the handler that posted them returned, in posting order.
//
// DialogBoxParamA sends WM_INITDIALOG, handles every posted message, then plays the
// script's user steps one by one, handling what each step posted; a dialog still open
// after the last step is closed as by its close box (IDCANCEL). The controls stay for
// the test to read after the dialog returned.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/win32.h"

struct FakeListItem {
    std::string text;
    LPARAM data = 0;
};

struct FakeControl {
    int id = 0;
    std::vector<FakeListItem> items;
    int selected = -1;
    bool enabled = true;
    bool checked = false;
};

struct FakeDialog {
    // Script.
    bool failCreate = false;
    std::vector<std::function<void(FakeDialog&)>> steps;

    // What the dialog code did.
    HWND window = reinterpret_cast<HWND>(0x2000);
    HINSTANCE instance = nullptr;
    LPCSTR templateName = nullptr;
    HWND parent = nullptr;
    LPARAM createParam = 0;
    std::map<int, FakeControl> controls;
    std::vector<int> notices;  // control ids of the selection notices handled, in order
    bool ended = false;
    INT_PTR result = 0;
    bool runaway = false;  // the notices never settled

    void Clear() { *this = FakeDialog(); }

    // User steps: pick the item of a list with this text (posting CBN_SELCHANGE when the
    // selection changes, as the real list does), click a button.
    void Choose(int id, const std::string& text);
    void Click(int id);

    std::vector<std::string> Texts(int id) const;
    std::string SelectedText(int id) const;  // "" when nothing is selected
    bool Enabled(int id) const;
    bool Checked(int id) const;

    // Handles every posted message; each may post more.
    void HandleQueue();

    std::vector<MSG> posted;
    DLGPROC procedure = nullptr;
};

FakeDialog& DialogFake();

// The window handle GetDlgItem gives for a control of the fake dialog.
HWND FakeControlWindow(int id);
