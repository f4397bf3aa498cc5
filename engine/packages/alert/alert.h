// A native alert dialog (title, message, a positive and a neutral button, a dismiss callback)
// and opening an address with the system's default handler.
//
// show() queues the dialog; AlertSystem presents queued dialogs at the start of the next frame
// on the main thread, calls the tapped button's callback and then the dismiss callback. A
// dialog that cannot be presented (no display, a failing presenter) calls its failure callback
// instead and is dropped. The dialog object may be shown again, also from inside its own
// callbacks. The presenter is SDL's message box unless another is installed (tests script the
// answers).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/world.h"

namespace engine::alert {

class AlertDialog;

// What the player did with a dialog.
enum class Answer { positive, neutral, closed, failed };

// Shows a dialog and reports the answer; SDL's message box by default.
using Presenter = std::function<Answer(const AlertDialog&)>;
void setPresenter(Presenter presenter);  // nullptr: back to SDL's message box

class AlertDialog : public std::enable_shared_from_this<AlertDialog> {
 public:
  static std::shared_ptr<AlertDialog> create(std::string title, std::string message);

  void setPositiveButton(std::string label, std::function<void()> callback);
  void setNeutralButton(std::string label, std::function<void()> callback);
  void setDismissCallback(std::function<void()> callback);
  // Called instead of the button and dismiss callbacks when the dialog could not be shown.
  void setFailureCallback(std::function<void()> callback);
  // Queues the dialog for the next frame (once, however often it is called before then).
  void show();

  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  const std::string& positiveLabel() const { return positiveLabel_; }
  const std::string& neutralLabel() const { return neutralLabel_; }
  int timesShown() const { return timesShown_; }

 private:
  friend void presentPending();
  AlertDialog(std::string title, std::string message)
      : title_(std::move(title)), message_(std::move(message)) {}
  std::string title_, message_, positiveLabel_, neutralLabel_;
  std::function<void()> onPositive_, onNeutral_, onDismiss_, onFailure_;
  bool queued_ = false;
  int timesShown_ = 0;
};

// Presents every dialog queued so far (dialogs queued meanwhile wait for the next call).
void presentPending();
std::size_t pendingDialogs();

// Presents queued dialogs at the start of every frame.
class AlertSystem : public System {
 public:
  void beginFrame() override { presentPending(); }
};

// Opens an address with the system's default handler (the browser).
using UrlOpener = std::function<bool(const std::string&)>;
void setUrlOpener(UrlOpener opener);  // nullptr: back to SDL_OpenURL
bool openUrl(const std::string& url);

}  // namespace engine::alert
