// The community presets page: the catalogue as a grid of cards, narrowed by a search and by
// pedal, genre and author, with the try, undo and save operations on each card. The hosts show it
// in place of the preset area while communityPageOpenProvider holds and give it its columns;
// its search and filters are fresh every time it opens.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QWidget>

#include "zumbralo/qor/community/community_catalog.h"
#include "zumbralo/qor/community/community_page.h"

namespace zumbralo {

class KitScrollView;
class KitText;
class ProviderContainer;
class TextEditingController;
class ZumbButton;
class ZumbIconButton;

// One preset of the catalogue on an LCD panel; its buttons follow the try state. The cards of a
// page share its one catalogue.
class CommunityCard : public QWidget {
  Q_OBJECT

 public:
  CommunityCard(ProviderContainer& container, std::shared_ptr<const CommunityCatalog> catalog, CommunityPreset preset,
                QWidget* parent = nullptr);

  const CommunityPreset& preset() const { return preset_; }
  // This card's preset is the one being tried.
  bool trying() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void placeTag();

  ProviderContainer& container_;
  std::shared_ptr<const CommunityCatalog> catalog_;
  CommunityPreset preset_;
  QWidget* panel_;
  QWidget* converted_;
  QWidget* buttons_;
  KitText* connectNote_;
  QWidget* tryingTag_;
  ZumbIconButton* play_;
};

class CommunityCardGrid;

// A catalogue may list thousands of presets: the page makes a card only when it comes near the
// view, and a new search or filter keeps the cards of the presets that stay listed.
class CommunityPresetsPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int gap = 12;

  struct Params {
    int columns = 2;
    bool phone = false;
    std::function<void()> onClose{};
  };

  CommunityPresetsPage(ProviderContainer& container, Params params, QWidget* parent = nullptr);
  // Stops the audio demo, as a task of its own.
  ~CommunityPresetsPage() override;

  void setColumns(int columns);
  const Params& params() const { return params_; }
  void closePage() const;
  const CommunityFilter& filter() const { return filter_; }
  // The cards made for the presets listed now, in order (those near the view at least).
  std::vector<CommunityCard*> cards() const;
  // How many presets the search and the filters leave.
  int listedCount() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refreshHeader();
  void refreshExplanation();
  void refreshBody();
  void buildFilters(QWidget* host);
  void refreshFilters();
  void filtersChanged();
  void refreshList();

  ProviderContainer& container_;
  Params params_;
  CommunityFilter filter_;
  KitText* subtitle_;
  QWidget* explanation_ = nullptr;
  QWidget* explanationHost_;
  QWidget* body_;
  QWidget* filters_ = nullptr;
  QWidget* pedal_ = nullptr;
  QWidget* genre_ = nullptr;
  QWidget* author_ = nullptr;
  KitScrollView* list_ = nullptr;
  CommunityCardGrid* grid_ = nullptr;
  KitText* empty_ = nullptr;
  TextEditingController* search_;
  std::shared_ptr<const CommunityCatalog> shown_;
  int bodyKind_ = -1;
};

}  // namespace zumbralo
