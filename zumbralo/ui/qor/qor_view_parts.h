// Small pieces the toolbar's views share: a host that swaps its one child when its state changes.
#pragma once

#include <QVBoxLayout>
#include <QWidget>

namespace zumbralo {

// Holds one child over its whole area and replaces it on `show`; the old child goes after the
// event that replaced it, so a button may rebuild the view it sits in.
class SwapHost {
 public:
  explicit SwapHost(QWidget* host) : host_(host), layout_(new QVBoxLayout(host)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
  }
  void show(QWidget* next) {
    if (current_) {
      current_->hide();
      layout_->removeWidget(current_);
      current_->deleteLater();
    }
    current_ = next;
    if (next) layout_->addWidget(next);
  }
  QWidget* current() const { return current_; }
  QWidget* host() const { return host_; }

 private:
  QWidget* host_;
  QVBoxLayout* layout_;
  QWidget* current_ = nullptr;
};

}  // namespace zumbralo
