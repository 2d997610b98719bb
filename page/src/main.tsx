import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { bootCore } from './boot';
import { DesktopRoot } from './root/DesktopRoot';
import './styles/index.css';

void bootCore().then(() => {
  performance.mark('velmora:boot-ready');
  const root = document.getElementById('root');
  if (!root) throw new Error('the document has no root element');
  createRoot(root).render(
    <StrictMode>
      <DesktopRoot />
    </StrictMode>,
  );
});
