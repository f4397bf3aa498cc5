// Alert dialogs over SDL's message box, and opening addresses. See alert.h.
#include "engine/packages/alert/alert.h"

#include <SDL.h>

#include "engine/core/log.h"

namespace engine::alert {
namespace {

// Keeps a queue of dialogs and an optional presenter and URL opener in one State for the whole
// process. AlertDialog::show() puts a dialog in the queue; presentPending() empties it, gets an
// Answer from the presenter or from sdlPresent() and runs the matching callbacks. Nothing here
// takes a lock, so the calls belong on one thread.
struct State {
  Presenter presenter;
  UrlOpener opener;
  std::vector<std::shared_ptr<AlertDialog>> queue;
};

State& state() {
  static State s;
  return s;
}

Answer sdlPresent(const AlertDialog& d) {
  enum { kPositive = 1, kNeutral = 2 };
  std::vector<SDL_MessageBoxButtonData> buttons;
  // SDL gets pointers into the dialog's own strings, so the labels must stay unchanged until the
  // box returns.
  if (!d.neutralLabel().empty()) buttons.push_back({0, kNeutral, d.neutralLabel().c_str()});
  if (!d.positiveLabel().empty())
    buttons.push_back({SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kPositive, d.positiveLabel().c_str()});
  SDL_MessageBoxData data{};
  data.flags = SDL_MESSAGEBOX_INFORMATION;
  data.title = d.title().c_str();
  data.message = d.message().c_str();
  data.numbuttons = int(buttons.size());
  data.buttons = buttons.data();
  // Differs from both button ids, so a box closed without a button reads as Answer::closed.
  int id = -1;
  if (SDL_ShowMessageBox(&data, &id) != 0) {
    Log::error(std::string("Alert: cannot show the dialog \"") + d.title() + "\": " + SDL_GetError());
    return Answer::failed;
  }
  if (id == kPositive) return Answer::positive;
  if (id == kNeutral) return Answer::neutral;
  return Answer::closed;
}

}  // namespace

void setPresenter(Presenter presenter) { state().presenter = std::move(presenter); }

std::shared_ptr<AlertDialog> AlertDialog::create(std::string title, std::string message) {
  // The constructor is private, which rules out make_shared; show() needs the dialog to be owned
  // by a shared_ptr.
  return std::shared_ptr<AlertDialog>(new AlertDialog(std::move(title), std::move(message)));
}

void AlertDialog::setPositiveButton(std::string label, std::function<void()> callback) {
  positiveLabel_ = std::move(label);
  onPositive_ = std::move(callback);
}

void AlertDialog::setNeutralButton(std::string label, std::function<void()> callback) {
  neutralLabel_ = std::move(label);
  onNeutral_ = std::move(callback);
}

void AlertDialog::setDismissCallback(std::function<void()> callback) { onDismiss_ = std::move(callback); }

void AlertDialog::setFailureCallback(std::function<void()> callback) { onFailure_ = std::move(callback); }

void AlertDialog::show() {
  if (queued_) return;
  queued_ = true;
  // The queue's reference keeps the dialog alive even if the caller drops its own.
  state().queue.push_back(shared_from_this());
}

void presentPending() {
  // Taking the whole queue first makes new dialogs wait: with A and B queued, an A that shows
  // itself again lands in the new queue, and B is still presented in this call.
  auto batch = std::move(state().queue);
  state().queue.clear();
  for (auto& d : batch) {
    // Cleared before the callbacks run, or a show() from inside them would be ignored.
    d->queued_ = false;
    ++d->timesShown_;
    Answer a = state().presenter ? state().presenter(*d) : sdlPresent(*d);
    // Copies: a callback may replace the dialog's callbacks or show it again.
    auto positive = d->onPositive_, neutral = d->onNeutral_, dismiss = d->onDismiss_, failure = d->onFailure_;
    if (a == Answer::failed) {  // the presenter said why; the dialog is dropped
      if (failure) failure();
      continue;
    }
    if (a == Answer::positive && positive) positive();
    if (a == Answer::neutral && neutral) neutral();
    if (dismiss) dismiss();
  }
}

std::size_t pendingDialogs() { return state().queue.size(); }

void setUrlOpener(UrlOpener opener) { state().opener = std::move(opener); }

bool openUrl(const std::string& url) {
  if (state().opener) return state().opener(url);
  if (SDL_OpenURL(url.c_str()) != 0) {
    Log::error("Cannot open " + url + ": " + SDL_GetError());
    return false;
  }
  return true;
}

}  // namespace engine::alert
