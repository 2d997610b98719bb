// A link to another screen of the page: a history move the mail view follows, not a page load.
import type { MouseEvent } from 'react';

export function followInAppLink(event: MouseEvent<HTMLAnchorElement>, path: string): void {
  event.preventDefault();
  window.history.pushState(null, '', path);
  window.dispatchEvent(new PopStateEvent('popstate'));
}
