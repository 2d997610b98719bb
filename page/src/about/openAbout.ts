// Any part of the page opens the About dialog through this one window event; the root listens.
import { pageEvents, sendPageEvent } from '../core/pageEvents';

export function openAbout(): void {
  sendPageEvent(pageEvents.openAbout);
}
