#pragma once

#include "ui/dialogs.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velcrest::test {

// A Dialogs service that opens no window: it records what the windows asked for, in order,
// and answers with what the test queued (a picker with no answer queued is cancelled).
class ScriptedDialogs : public Dialogs {
public:
    void ShowInformation(const std::string& text) override {
        record("notice: " + text);
        notices.push_back(text);
        if (whileNotice) {
            whileNotice();
        }
    }
    void ShowError(const std::string& text) override {
        record("error: " + text);
        errors.push_back(text);
    }
    std::optional<std::string> SelectFolder(const std::string& startAt) override {
        record("folder picker at " + startAt);
        return Next(folders);
    }
    std::optional<std::string> SelectExecutable(const std::string& folder) override {
        record("file picker in " + folder);
        return Next(executables);
    }
    bool RunStart() override {
        record("copy options");
        if (whileStart) {
            whileStart();
        }
        return startConfirmed;
    }
    void RunPreview(const PreviewRequest& request) override {
        record("preview");
        previews.push_back(request);
    }
    bool Confirm(const std::string& text) override {
        record("question: " + text);
        if (confirmations.empty()) {
            return false;
        }
        const bool yes = confirmations.front();
        confirmations.pop_front();
        return yes;
    }
    std::optional<RestoreRequest> RunRestore(const std::vector<std::string>& names) override {
        std::string line = "restore dialog for";
        for (const std::string& name : names) {
            line += " " + name;
        }
        record(line);
        return restoreAnswer;
    }
    void RunProcessing(const std::optional<RestoreRequest>& restore) override {
        record(restore ? "restore window" : "job window");
        restores.push_back(restore);
    }
    void RunSettings() override { record("settings"); }
    void RunHistory() override { record("history"); }
    bool OpenUrl(const std::string& url) override {
        record("open " + url);
        return urlsOpen;
    }
    bool AskSetAsideSettings(const std::string& problem) override {
        record("set aside? " + problem);
        return setAside;
    }

    // Everything asked for, in order: "notice: Item already exists", "settings", ...
    std::vector<std::string> asked;
    std::vector<std::string> notices;
    std::vector<std::string> errors;
    std::vector<PreviewRequest> previews;
    // What each job window was given: a restore, or nothing for the backup.
    std::vector<std::optional<RestoreRequest>> restores;

    // Answers.
    std::deque<std::optional<std::string>> folders;
    std::deque<std::optional<std::string>> executables;
    bool startConfirmed = false;
    // What the restore dialog answers: nothing for Cancel.
    std::optional<RestoreRequest> restoreAnswer;
    // The answers to questions, in order; a question with none queued is answered No.
    std::deque<bool> confirmations;
    bool urlsOpen = true;
    bool setAside = false;
    std::function<void()> whileStart;
    std::function<void()> whileNotice;

private:
    void record(std::string what) { asked.push_back(std::move(what)); }

    static std::optional<std::string> Next(std::deque<std::optional<std::string>>& answers) {
        if (answers.empty()) {
            return std::nullopt;
        }
        auto answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
};

} // namespace velcrest::test
