#include "docview/cmdtarget.h"

void CCmdTarget::OnCommand(int id, Run run) {
  OnCommandRange(id, id, [run = std::move(run)](int) { run(); });
}

void CCmdTarget::OnCommandRange(int first, int last, RunId run) {
  m_entries.push_back({first, last, std::move(run), {}});
}

void CCmdTarget::OnUpdateCommand(int id, Update update) { OnUpdateCommandRange(id, id, std::move(update)); }

void CCmdTarget::OnUpdateCommandRange(int first, int last, Update update) {
  m_entries.push_back({first, last, {}, std::move(update)});
}

const CCmdTarget::Entry* CCmdTarget::Find(int id, bool wantRun) const {
  for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
    if (id < it->first || id > it->last) continue;
    if (wantRun ? bool(it->run) : bool(it->update)) return &*it;
  }
  return nullptr;
}

bool CCmdTarget::HasCommandHandler(int id) const { return Find(id, true) != nullptr; }

bool CCmdTarget::RunCommand(int id) {
  const Entry* e = Find(id, true);
  if (!e) return false;
  const RunId run = e->run;  // the handler may register or replace handlers
  run(id);
  return true;
}

bool CCmdTarget::UpdateCommand(CCmdUI& ui) {
  const Entry* e = Find(ui.m_nID, false);
  if (!e) return false;
  const Update update = e->update;
  update(ui);
  return true;
}

CCmdUI RouteUpdate(const CCmdRoute& route, int id) {
  CCmdUI ui(id);
  for (CCmdTarget* t : route)
    if (t && t->UpdateCommand(ui)) return ui;
  for (CCmdTarget* t : route)
    if (t && t->HasCommandHandler(id)) {
      ui.Enable(true);
      return ui;
    }
  return ui;
}

bool RouteCommand(const CCmdRoute& route, int id) {
  if (!RouteUpdate(route, id).IsEnabled()) return false;
  for (CCmdTarget* t : route)
    if (t && t->RunCommand(id)) return true;
  return false;
}
