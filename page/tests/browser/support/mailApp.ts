// The built page with the shell's page script in Chromium, against a reference service standing in
// for the build's default service address: what the mail view's browser tests share.
import type { Page } from 'playwright-core';
import { readDeployment } from '../../../build/deployment';
import { leaveTheApp, startBrowser, startPageServer, type Browser, type PageServer } from './browser';
import { startService, type Service } from './service';
import { ShellShim } from './shell';

export interface MailApp {
  server: PageServer;
  service: Service;
  shell: ShellShim;
  browser: Browser;
  page: Page;
  // Back to a fresh service and an empty page storage, signed out.
  reset(): Promise<void>;
  stop(): Promise<void>;
}

export async function startMailApp(): Promise<MailApp> {
  const [server, service] = await Promise.all([startPageServer(), startService()]);
  const defaultBase = readDeployment().defaultApiBaseUrl;
  const shell = new ShellShim([defaultBase, service.baseUrl], { [defaultBase]: service.baseUrl });
  const browser = await startBrowser((context) => shell.attach(context));
  const page = browser.page;
  await page.setViewportSize({ width: 1280, height: 800 });
  return {
    server,
    service,
    shell,
    browser,
    page,
    async reset() {
      await leaveTheApp(page, server);
      await service.call('POST', '/__test/reset');
      await service.call('DELETE', '/__test/faults');
      shell.secrets.clear();
      shell.outbox.clear();
      shell.outboxFiles.clear();
      await page.evaluate(() => {
        window.localStorage.clear();
        window.sessionStorage.clear();
      });
      await page.goto(`${server.origin}/`);
    },
    async stop() {
      await browser.close();
      await Promise.all([server.stop(), service.stop()]);
    },
  };
}
