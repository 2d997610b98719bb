// Reloads the page, so that nothing read before the cache was cleared stays on screen.
export function reloadPage(): void {
  window.location.reload();
}
