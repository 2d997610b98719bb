import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { LanguageMenu } from './LanguageMenu';

// Heard as "Language" and the current language's name, which it shows.
const trigger = () => screen.getByRole('button', { name: /^Language \S+$/ });

describe('LanguageMenu', () => {
  it('names the current language in its own words and lists the enabled ones, the current one marked', () => {
    window.__APP_CONFIG__ = { locales: ['en', 'ru', 'kk'] };
    render(<LanguageMenu />);
    expect(trigger().textContent).toContain('English');
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.click(trigger());
    expect(trigger().getAttribute('aria-expanded')).toBe('true');
    const items = screen.getAllByRole('menuitem');
    expect(items.map((item) => item.textContent)).toEqual(['English', 'Русский', 'Қазақша']);
    expect(items.map((item) => item.getAttribute('aria-current'))).toEqual(['true', null, null]);
    expect(items[0]!.querySelector('.icon--check')).not.toBeNull();
    expect(document.activeElement).toBe(items[0]);
  });

  it('switches the language and closes on a choice', async () => {
    render(<LanguageMenu />);
    fireEvent.click(trigger());
    await act(async () => {
      fireEvent.click(screen.getByRole('menuitem', { name: 'Русский' }));
    });
    expect(document.documentElement.getAttribute('lang')).toBe('ru');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(trigger().textContent).toContain('Русский');
  });

  it('closes on Escape and on the scrim without changing the language', () => {
    render(<LanguageMenu />);
    fireEvent.click(trigger());
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(trigger());
    fireEvent.click(trigger());
    fireEvent.click(screen.getByTestId('language-menu-scrim'));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.documentElement.getAttribute('lang')).toBe('en');
  });
});
