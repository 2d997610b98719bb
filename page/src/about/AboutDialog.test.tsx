import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AboutDialog } from './AboutDialog';
import { openAbout } from './openAbout';

afterEach(() => {
  vi.restoreAllMocks();
});

function dialog(): HTMLElement | null {
  return document.querySelector('.about-modal');
}

describe('the About dialog', () => {
  it('draws nothing while closed', () => {
    render(<AboutDialog open={false} onClose={() => {}} />);
    expect(dialog()).toBeNull();
  });

  it('shows icon, logotype, hidden title, version, tagline and the two links, in that order', () => {
    window.__APP_CONFIG__ = { projectName: 'Corvane', apiBaseUrl: 'https://corvane.ge/' };
    const opened: string[] = [];
    render(<AboutDialog open onClose={() => {}} onOpenLink={(url) => opened.push(url)} />);
    const modal = dialog()!;
    expect(modal.getAttribute('role')).toBe('dialog');
    expect(modal.getAttribute('aria-modal')).toBe('true');
    expect(modal.getAttribute('aria-labelledby')).toBe('about-dialog-title');
    const title = document.getElementById('about-dialog-title')!;
    expect(title.textContent).toBe('Corvane');
    expect(title.classList.contains('sr-only')).toBe(true);
    expect(screen.getByRole('dialog', { name: 'Corvane' })).toBe(modal);

    const panel = modal.querySelector('.about-dialog')!;
    expect([...panel.children].map((c) => c.className)).toEqual([
      'about-dialog__close',
      'about-dialog__icon',
      'brand-logotype about-dialog__logotype',
      'sr-only',
      'about-dialog__version',
      'about-dialog__tagline',
      'about-dialog__links',
    ]);
    const icon = panel.querySelector('img.about-dialog__icon')!;
    expect([icon.getAttribute('src'), icon.getAttribute('alt'), icon.getAttribute('draggable')]).toEqual([
      '/img/app-icon.png',
      '',
      'false',
    ]);
    expect([icon.getAttribute('width'), icon.getAttribute('height')]).toEqual(['72', '72']);
    expect(panel.querySelector('.about-dialog__close')?.getAttribute('aria-label')).toBe('Close');
    expect(panel.querySelector('.about-dialog__version')?.textContent).toBe('Version 1.0.4');
    expect(panel.querySelector('.about-dialog__tagline')?.textContent).toBe(
      'Company mailboxes on your domain — elegant, reliable, yours.',
    );

    fireEvent.click(screen.getByText('Website'));
    fireEvent.click(screen.getByText('Support'));
    expect(opened).toEqual(['https://corvane.ge', 'https://corvane.ge']);
  });

  it('shows a given version', () => {
    render(<AboutDialog open onClose={() => {}} version="2.0.0" />);
    expect(document.querySelector('.about-dialog__version')?.textContent).toBe('Version 2.0.0');
  });

  it('without a link opener, opens the site in a new browsing context without a reference back', () => {
    window.__APP_CONFIG__ = { apiBaseUrl: 'https://corvane.ge' };
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    render(<AboutDialog open onClose={() => {}} />);
    fireEvent.click(screen.getByText('Website'));
    expect(open).toHaveBeenCalledWith('https://corvane.ge', '_blank', 'noopener,noreferrer');
  });

  it('takes the focus to its close button and gives it back; Escape, the backdrop and the button close it', () => {
    const outside = document.createElement('button');
    document.body.append(outside);
    outside.focus();
    const onClose = vi.fn();
    const view = render(<AboutDialog open onClose={onClose} />);
    expect(document.activeElement?.className).toBe('about-dialog__close');

    // A key the page's own shortcuts listen for on the window does not reach them.
    const pageKeys = vi.fn();
    window.addEventListener('keydown', pageKeys);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(pageKeys).not.toHaveBeenCalled();
    window.removeEventListener('keydown', pageKeys);

    fireEvent.click(document.querySelector('.about-dialog')!);
    expect(onClose).toHaveBeenCalledTimes(1);
    fireEvent.click(document.querySelector('.modal-backdrop')!);
    expect(onClose).toHaveBeenCalledTimes(2);
    fireEvent.click(screen.getByLabelText('Close'));
    expect(onClose).toHaveBeenCalledTimes(3);

    view.rerender(<AboutDialog open={false} onClose={onClose} />);
    expect(document.activeElement).toBe(outside);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(3);
    outside.remove();
  });

  it('keeps Tab inside the dialog', () => {
    render(<AboutDialog open onClose={() => {}} />);
    const buttons = [...document.querySelectorAll<HTMLButtonElement>('.about-dialog button')];
    buttons[buttons.length - 1]!.focus();
    fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
    expect(document.activeElement).toBe(buttons[0]);
    fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(buttons[buttons.length - 1]);
  });

  it('openAbout sends the page event the root listens to', () => {
    const seen = vi.fn();
    window.addEventListener('velmora:open-about', seen);
    openAbout();
    window.removeEventListener('velmora:open-about', seen);
    expect(seen).toHaveBeenCalledTimes(1);
    expect(seen.mock.calls[0]?.[0]).not.toBeInstanceOf(CustomEvent);
  });
});
