// The status line (with an optional action, such as Retry) and the
// banner above the grid.
const $ = (id) => document.getElementById(id);

export function showStatus(text, isError = false, action = null) {
  const status = $('status-text');
  status.textContent = text;
  $('status').classList.toggle('error', Boolean(isError));
  const button = $('status-action');
  button.hidden = !action;
  button.onclick = null;
  if (action) {
    button.textContent = action.label;
    button.onclick = () => {
      button.hidden = true;
      action.run();
    };
  }
}

export function showBanner(text, isError) {
  const banner = $('banner');
  banner.hidden = !text;
  banner.textContent = text || '';
  banner.classList.toggle('error', Boolean(isError));
}

export function showDamage(message) {
  showBanner(`This file is damaged: ${message}\nShown: the cells that could be read before the damage.`, false);
}
