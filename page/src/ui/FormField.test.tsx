import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { FormField } from './FormField';

describe('FormField', () => {
  it.each([
    ['under the control', false, ['LABEL', 'INPUT', 'P']],
    ['between the label and the control', true, ['LABEL', 'P', 'INPUT']],
  ])('names the control by its label and describes it by the hint %s', (_where, hintBefore, order) => {
    const { container } = render(
      <FormField label="Display name" hint="Shown to recipients." hintBefore={hintBefore}>
        {(control) => <input {...control} className="input" />}
      </FormField>,
    );
    const input = screen.getByLabelText('Display name');
    expect(input.getAttribute('aria-describedby')).toBe(screen.getByText('Shown to recipients.').id);
    expect(screen.getByText('Shown to recipients.').className).toBe('field__hint');
    const field = container.firstElementChild!;
    expect(field.className).toBe('field');
    expect([...field.children].map((child) => child.tagName)).toEqual(order);
  });

  it('keeps a given id and describes nothing without a hint', () => {
    render(
      <FormField id="desktop-email" label="Email" className="profile-section">
        {(control) => <input {...control} />}
      </FormField>,
    );
    const input = screen.getByLabelText('Email');
    expect(input.id).toBe('desktop-email');
    expect(input.hasAttribute('aria-describedby')).toBe(false);
    expect(input.parentElement?.className).toBe('profile-section');
    expect(input.parentElement?.querySelector('.field__hint')).toBeNull();
  });
});
