#pragma once
// Command routing. A menu or toolbar command is a QAction of the main frame carrying its
// command id (QAction::data). When the operator triggers it, and in every update pass that sets
// the enabled and checked state of the actions, the command goes along one route:
//
//   active view of the active child frame -> its document -> the child frame -> the main frame
//   -> the application
//
// Every station is a CCmdTarget and answers only for the commands it registered:
//
//   class CMyView : public CView {
//     CMyView() {
//       OnCommand(ID_EDIT_COPY, [this] { Copy(); });
//       OnUpdateCommand(ID_EDIT_COPY, [this](CCmdUI& ui) { ui.Enable(HasSelection()); });
//     }
//   };
//
// Running: the first target on the route with a command handler runs it. State: the first
// target with an update handler decides; when no target has one, the command is enabled exactly
// when some target has a command handler for it. A command nobody handles is disabled, and a
// disabled command is not run (the state is taken again right before running).

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

// The state a target gives one command in the update pass.
class CCmdUI {
 public:
  explicit CCmdUI(int id) : m_nID(id) {}

  const int m_nID;

  void Enable(bool enable = true) { m_bEnabled = enable; }
  // 0 unchecked, 1 checked. A command whose handler never sets a check keeps its check mark.
  void SetCheck(int check = 1) { m_check = check != 0; }

  // The command's menu text, for commands whose text follows the state.
  void SetText(const QString& text) { m_text = text; }

  bool IsEnabled() const { return m_bEnabled; }
  std::optional<bool> Check() const { return m_check; }
  std::optional<QString> Text() const { return m_text; }

 private:
  bool m_bEnabled = false;
  std::optional<bool> m_check;
  std::optional<QString> m_text;
};

class CCmdTarget {
 public:
  using Run = std::function<void()>;
  using RunId = std::function<void(int id)>;
  using Update = std::function<void(CCmdUI&)>;

  virtual ~CCmdTarget() = default;

  // Registers the handler that runs `id`, or every id of first..last (inclusive). A later
  // registration of the same id replaces the earlier one.
  void OnCommand(int id, Run run);
  void OnCommandRange(int first, int last, RunId run);
  // Registers the handler that sets the state of `id` (or of first..last); without one, a
  // command this target runs is simply enabled.
  void OnUpdateCommand(int id, Update update);
  void OnUpdateCommandRange(int first, int last, Update update);

  // The routing questions. Overridable for targets that answer computed sets of ids; the
  // defaults use the registrations above.
  virtual bool HasCommandHandler(int id) const;
  // Runs `id`; false when this target has no command handler for it.
  virtual bool RunCommand(int id);
  // Sets the state of `ui.m_nID`; false when this target has no update handler for it.
  virtual bool UpdateCommand(CCmdUI& ui);

 private:
  struct Entry {
    int first;
    int last;
    RunId run;
    Update update;
  };
  const Entry* Find(int id, bool wantRun) const;
  std::vector<Entry> m_entries;  // newest last; searched from the end
};

// A route: the targets in the order they are asked (null entries are skipped).
using CCmdRoute = QList<CCmdTarget*>;

// Runs `id` on the first target of `route` that handles it. False when the command is disabled
// along the route or nobody handles it.
bool RouteCommand(const CCmdRoute& route, int id);
// The state of `id` along `route` (the rules above).
CCmdUI RouteUpdate(const CCmdRoute& route, int id);
